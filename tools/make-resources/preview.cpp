// Shows the main window with one song, as the client lays it out, for looking at the
// artwork on a real display:
//
//   artwork-preview [--cover FILE] [--song-title T] [--song-artist A] [--length S] [--time S]
//                   [--liked] [--paused] [--login] [--error TEXT] [--dump FOLDER]
//
// The cover is read from a local file instead of being downloaded. --login attaches the
// login sheet; --error shows its error line. --dump writes the window's background canvas
// and the application icon as PNG files into FOLDER.

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <string>

#include "app/AppDelegate.hpp"
#include "resources/Resources.hpp"
#include "ui/CLumoLoginWindow.hpp"
#include "ui/toolkit/Application.hpp"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    lumo::tk::initializeToolkit();
    lumo::initResources();

    std::string cover, title = "夜空中最亮的星", artist = "逃跑计划", error, dump;
    int length = 252, elapsed = 65;
    bool liked = false, paused = false, login = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--cover") {
            cover = next();
        } else if (arg == "--song-title") {
            title = next();
        } else if (arg == "--song-artist") {
            artist = next();
        } else if (arg == "--length") {
            length = std::stoi(next());
        } else if (arg == "--time") {
            elapsed = std::stoi(next());
        } else if (arg == "--liked") {
            liked = true;
        } else if (arg == "--paused") {
            paused = true;
        } else if (arg == "--login") {
            login = true;
        } else if (arg == "--error") {
            error = next();
        } else if (arg == "--dump") {
            dump = next();
        } else {
            std::fprintf(stderr, "artwork-preview: unknown option %s\n", arg.c_str());
            return 2;
        }
    }

    lumo::tk::Window window;
    lumo::AppDelegate delegate;
    delegate.setWindow(&window);
    delegate.setLoadCover([](const std::string& path) -> lumo::tk::ImagePtr {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        const QByteArray bytes = file.readAll();
        return lumo::tk::Image::imageWithData(bytes.toStdString());
    });
    delegate.setRateButtonImages(lumo::tk::Image::imageNamed("rateSongButton.png"),
                                 lumo::tk::Image::imageNamed("unratesongbutton.png"));
    for (const auto& image : {delegate.RateButtonImage(), delegate.UnrateButtonImage()}) {
        if (image)
            image->setSize({22, 22});
    }
    delegate.initUserInterface();
    window.makeKeyAndOrderFront();

    auto song = std::make_shared<lumo::CSong>();
    song->setTitle(lumo::Value(title));
    song->setArtist(lumo::Value(artist));
    song->setLength(lumo::Value(length));
    song->setLike(lumo::Value(liked ? 1 : 0));
    if (!cover.empty())
        song->setPicture(lumo::Value(cover));
    delegate.UpdateUIBySong(song);
    delegate.UpdatePlayTime(elapsed);
    delegate.playButtonView()->setHidden(!paused);

    if (!dump.empty()) {
        const QString folder = QString::fromStdString(dump);
        if (window.backgroundColor().isPattern()) {
            window.backgroundColor().patternImage()->renderedBitmap().save(folder +
                                                                           "/background.png");
        }
        if (auto icon = lumo::tk::Application::sharedApplication()->applicationIconImage()) {
            icon->renderedBitmap().save(folder + "/icon.png");
        }
    }

    lumo::CLumoLoginWindowPtr sheet;
    if (login) {
        sheet = lumo::CLumoLoginWindow::init();
        sheet->setFrame({0, 0, 210, 245}, true);
        if (!error.empty())
            sheet->ShowErrorMessage(error);
        window.beginSheet(sheet);
    }
    return qapp.exec();
}
