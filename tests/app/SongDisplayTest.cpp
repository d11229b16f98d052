/*
 * Drives an AppDelegate on a window, a screen size and a cover loader supplied by the fixture,
 * then reads back frames, texts, images and accessible names. UpdateUIBySong fills the labels at
 * once, while a cover comes later: the loader runs on a download thread and its result reaches the
 * views only when the main thread handles events. The wait for a cover therefore clears the
 * application icon, shows the song and runs events until an icon is back. Tests and loader share
 * the cover and the request list under one mutex, and downloads must end before the fixture is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QToolTip>

#include <chrono>
#include <mutex>

#include "app/AppDelegate.hpp"
#include "tests/support/CaseName.hpp"
#include "ui/Artwork.hpp"
#include "ui/toolkit/ImageDownload.hpp"

namespace lumo {
namespace {

tk::ImagePtr solidImage(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return std::make_shared<tk::Image>(image);
}

// True if some visible pixel has red more than 40 above both other channels. The covers used here
// sit far on either side of that: (220, 20, 20) passes, as 220 > 60, and (20, 40, 220) fails.
// Fully transparent pixels don't count, and a null image gives false.
bool hasReddish(const QImage& bitmap) {
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            const QColor c = bitmap.pixelColor(x, y);
            if (c.alpha() > 0 && c.red() > c.blue() + 40 && c.red() > c.green() + 40)
                return true;
        }
    }
    return false;
}

// Like and picture are absent unless given, which is not the same as a 0 or an empty text: an
// absent picture means that no cover is fetched at all.
SongPtr makeSong(MaybeValue length, MaybeValue like = std::nullopt,
                 MaybeValue picture = std::nullopt) {
    auto song = std::make_shared<CSong>();
    song->setArtist(Value("逃跑计划"));
    song->setTitle(Value("夜空中最亮的星"));
    song->setLength(std::move(length));
    song->setLike(std::move(like));
    song->setPicture(std::move(picture));
    return song;
}

// A controller laid out in a window of its own, on a 1440 x 900 screen, with covers
// served from memory.
class SongDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        // The icon belongs to the whole process, so one composed in an earlier test would still be
        // there. Tests rely on it being null until a cover has been handled.
        tk::Application::sharedApplication()->setApplicationIconImage(nullptr);
        delegate.setWindow(&window);
        delegate.setMainScreenFrame([] { return std::optional<tk::Rect>({0, 0, 1440, 900}); });
        // Covers are fetched on a thread of their own.
        delegate.setLoadCover([this](const std::string& url) {
            // Guards the list, the counter and the cover against the main thread. The cover
            // returned is the one set when the fetch runs, not when the song was shown, so a test
            // must call setCover before the update that needs it.
            std::lock_guard lock(mutex);
            requested.push_back(url);
            ++fetched;
            return cover;
        });
        delegate.setRateButtonImages(tk::Image::imageNamed("rateSongButton.png"),
                                     tk::Image::imageNamed("unratesongbutton.png"));
        // The next two lines dereference both images. A fatal failure in SetUp also keeps the test
        // body from running.
        ASSERT_TRUE(delegate.RateButtonImage() && delegate.UnrateButtonImage());
        delegate.RateButtonImage()->setSize({22, 22});
        delegate.UnrateButtonImage()->setSize({22, 22});
        ASSERT_TRUE(delegate.initUserInterface());
    }
    // A cover still on its way calls the fixture's loader from its own thread: the fixture
    // must outlive it.
    void TearDown() override { tk::ImageDownload::finishAll(std::chrono::seconds(10)); }

    // The check for a pattern doesn't stop the test, since a function that returns a value can't
    // use ASSERT. The second check keeps patternImage from being dereferenced for a plain colour;
    // the null image returned then fails the caller's comparison.
    QImage background() const {
        const tk::Color colour = window.backgroundColor();
        EXPECT_TRUE(colour.isPattern());
        return colour.isPattern() ? colour.patternImage()->renderedBitmap() : QImage();
    }
    // Gives a null image when no icon is set.
    static QImage icon() {
        const tk::ImagePtr image = tk::Application::sharedApplication()->applicationIconImage();
        return image ? image->renderedBitmap() : QImage();
    }

    // Shows the song and waits until its cover has come and been composed into the icon.
    void showAndAwaitCover(SongPtr song) {
        // With the icon cleared, its return is the signal that the song's cover has been dealt
        // with. This works for a failed or absent cover too, because an icon is then composed from
        // a null image.
        tk::Application::sharedApplication()->setApplicationIconImage(nullptr);
        delegate.UpdateUIBySong(std::move(song));
        QElapsedTimer clock;
        clock.start();
        while (!tk::Application::sharedApplication()->applicationIconImage() &&
               clock.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            20);
        // On a timeout this leaves only the helper; the calling test goes on with its own checks.
        ASSERT_TRUE(tk::Application::sharedApplication()->applicationIconImage());
    }

    // Takes the lock because a download may be reading the cover at this moment.
    void setCover(tk::ImagePtr image) {
        std::lock_guard lock(mutex);
        cover = std::move(image);
    }

    // Returns a copy, so the caller can compare it after the lock is released while downloads go
    // on adding to the list.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex);
        return requested;
    }

    // The delegate keeps a pointer to the window. Members are destroyed in reverse order, so the
    // window has to be declared first to outlive it.
    tk::Window window;
    AppDelegate delegate;
    std::mutex mutex;
    tk::ImagePtr cover;
    std::vector<std::string> requested;
    int fetched = 0;
};

// Looks at the state that initUserInterface leaves, before a song is shown. The order of the
// subviews matters as well as their frames, since later tests find the buttons by their index.
TEST_F(SongDisplay, LaysOutTheTenViewsInOrder) {
    EXPECT_EQ(window.frame(), (tk::Rect{520, 370, 400, 260}));
    EXPECT_EQ(window.title(), "lumo");
    const auto& views = window.contentView()->subviews();
    // Fatal, because the indexes below and the table of eleven frames depend on this count.
    ASSERT_EQ(views.size(), 11u);
    EXPECT_EQ(views[0], delegate.playButtonView());
    EXPECT_EQ(views[1], delegate.channleSelector());
    EXPECT_EQ(views[2], delegate.rateSongButton());
    EXPECT_EQ(views[5], delegate.songArtist());
    EXPECT_EQ(views[6], delegate.songTitle());
    EXPECT_EQ(views[7], delegate.songCurrentPlayTime());
    EXPECT_EQ(views[8], delegate.songTotleTime());
    EXPECT_EQ(views[9], delegate.progressBar());
    // The band that tells a ban lies over all of them, hidden until then.
    EXPECT_EQ(views[10], delegate.banBand());
    EXPECT_TRUE(delegate.banBand()->isHidden());

    // In the order of the subviews: the entry at index 2 is the like button, and the last one, 400
    // wide at y 226, is the ban band. Only the button at index 4 is 20 high instead of 22.
    const tk::Rect frames[] = {{164, 120, 76, 76}, {0, 32, 400, 250}, {255, 36, 22, 22},
                               {310, 36, 22, 22},  {365, 36, 22, 20}, {10, 62, 230, 18},
                               {10, 32, 230, 26},  {12, 8, 50, 18},   {362, 8, 50, 18},
                               {42, 16, 318, 6},   {0, 226, 400, 30}};
    for (size_t i = 0; i < views.size(); ++i)
        EXPECT_EQ(views[i]->frame(), frames[i]) << i;

    EXPECT_TRUE(delegate.playButtonView()->isHidden());
    ASSERT_NE(delegate.playButtonView()->image(), nullptr);
    EXPECT_EQ(delegate.playButtonView()->image()->size(), (tk::Size{76, 76}));

    // The views are held by their base type, so each is cast to a button first. A view of another
    // type gives null and stops the test, naming its index.
    const struct {
        size_t index;
        const char* action;
    } buttons[] = {{2, "rateSongAction:"}, {3, "playNextAction:"}, {4, "byeSongAction:"}};
    for (const auto& b : buttons) {
        auto* button = dynamic_cast<tk::Button*>(views[b.index].get());
        ASSERT_NE(button, nullptr) << b.index;
        EXPECT_FALSE(button->isBordered());
        EXPECT_EQ(button->cell()->highlightsBy(), 1);
        EXPECT_EQ(button->action(), b.action);
        ASSERT_NE(button->image(), nullptr);
        EXPECT_EQ(button->image()->size(), (tk::Size{22, 22}));
    }
    // With no song yet, the like button has the image of a song that isn't liked.
    EXPECT_EQ(delegate.rateSongButton()->image(), delegate.RateButtonImage());

    const struct {
        const tk::TextField* label;
        double fontSize;
        bool truncates;
        const char* text;
    } labels[] = {{delegate.songArtist().get(), 14, true, ""},
                  {delegate.songTitle().get(), 22, true, ""},
                  {delegate.songCurrentPlayTime().get(), 10, false, "00:00"},
                  {delegate.songTotleTime().get(), 10, false, "00:00"}};
    for (const auto& l : labels) {
        EXPECT_FALSE(l.label->isBezeled());
        EXPECT_FALSE(l.label->drawsBackground());
        EXPECT_FALSE(l.label->isEditable());
        EXPECT_FALSE(l.label->isSelectable());
        EXPECT_DOUBLE_EQ(l.label->font().pointSize(), l.fontSize);
        const tk::Color colour = l.label->textColor();
        // With each component between 0 and 1, a sum of 4 is reached only when all four are 1,
        // which is opaque white.
        EXPECT_EQ(colour.redComponent() + colour.greenComponent() + colour.blueComponent() +
                      colour.alphaComponent(),
                  4.0);
        // Compares two truth values, so one line checks both ways: artist and title must have this
        // mode, and the two time labels must not.
        EXPECT_EQ(l.label->lineBreakMode() == 4, l.truncates);
        EXPECT_EQ(l.label->stringValue(), l.text);
    }
    EXPECT_DOUBLE_EQ(delegate.progressBar()->alphaValue(), 0.6);
}

// Here and below, the expected picture is made with the same compose function that the application
// offers. The comparison thus tells which source image was used, not whether the composition
// itself looks right.
TEST_F(SongDisplay, StartsOnTheDefaultBackgroundWithTheIconUntouched) {
    EXPECT_EQ(background(),
              composeAppBackground(tk::Image::imageNamed("bgimage.png"))->renderedBitmap());
    EXPECT_EQ(tk::Application::sharedApplication()->applicationIconImage(), nullptr);
}

// One length as the song carries it, the text expected for the total time and the number of
// seconds expected on the progress bar.
struct LengthCase {
    MaybeValue length;
    const char* total;
    int64_t lenght;
};

// GoogleTest finds this by argument type and uses it to print the parameter in place of raw bytes.
// An absent length has no value to dump, hence the separate word.
void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << "length " << (c.length ? c.length->dump() : "absent");
}

class SongLength : public SongDisplay, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(SongLength, ShowsTheTotalTimeAndResetsTheBar) {
    const LengthCase& c = GetParam();
    // Moves label and bar away from zero first. Without this, the checks for 00:00 and 0 would
    // pass even if the update reset nothing.
    delegate.UpdatePlayTime(42);
    delegate.UpdateUIBySong(makeSong(c.length));
    EXPECT_EQ(delegate.songTotleTime()->stringValue(), c.total);
    EXPECT_EQ(delegate.songCurrentPlayTime()->stringValue(), "00:00");
    EXPECT_EQ(delegate.progressBar()->lenght(), c.lenght);
    EXPECT_EQ(delegate.progressBar()->current(), 0);
    EXPECT_EQ(delegate.songArtist()->stringValue(), "逃跑计划");
    EXPECT_EQ(delegate.songTitle()->stringValue(), "夜空中最亮的星");
}

// A number or a text gives the same result: 187 is 3 x 60 + 7, so 03:07. Fractions are cut, so
// 187.9 stays 187, and a text counts by its leading number, so "  65 seconds" is 65. Zero is a
// known length and shows 00:00, unlike a negative or unreadable one. Minutes have no upper bound:
// 6000 / 60 gives 100:00.
INSTANTIATE_TEST_SUITE_P(
    Lengths, SongLength,
    ::testing::Values(LengthCase{Value(187), "03:07", 187}, LengthCase{Value("187"), "03:07", 187},
                      LengthCase{Value(65), "01:05", 65}, LengthCase{Value(6000), "100:00", 6000},
                      LengthCase{Value(187.9), "03:07", 187},
                      LengthCase{Value("  65 seconds"), "01:05", 65},
                      LengthCase{Value(0), "00:00", 0},
                      // A length that is not known shows as such, and leaves the bar at its
                      // start.
                      LengthCase{Value("abc"), "--:--", 0}, LengthCase{Value(""), "--:--", 0},
                      LengthCase{Value(-30), "--:--", 0}, LengthCase{Value("-30"), "--:--", 0},
                      LengthCase{Value(nullptr), "--:--", 0}, LengthCase{std::nullopt, "--:--", 0}),
    [](const auto& info) {
        // GoogleTest needs a distinct name for each case, and an absent length has no value to
        // derive one from.
        return info.param.length ? test::valueName(*info.param.length) : std::string("absent");
    });

// Minutes are padded to two digits but may grow past them: 65 gives 01:05 and 6000 gives 100:00,
// with no hours split off.
TEST(TimeText, FormatsMinutesWithoutBoundAndSecondsInTwoDigits) {
    const struct {
        int32_t seconds;
        const char* text;
    } cases[] = {{0, "00:00"}, {59, "00:59"}, {65, "01:05"}, {187, "03:07"}, {6000, "100:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(TimeText(c.seconds), c.text) << c.seconds;
}

TEST_F(SongDisplay, ElapsedTimeMovesLabelAndBar) {
    delegate.UpdateUIBySong(makeSong(Value(187)));
    delegate.UpdatePlayTime(65);
    EXPECT_EQ(delegate.songCurrentPlayTime()->stringValue(), "01:05");
    EXPECT_EQ(delegate.progressBar()->current(), 65);
    EXPECT_EQ(delegate.progressBar()->lenght(), 187);
    // No play time at all counts as the start: label and bar go back to zero instead of keeping
    // 65.
    delegate.UpdatePlayTime(std::nullopt);
    EXPECT_EQ(delegate.songCurrentPlayTime()->stringValue(), "00:00");
    EXPECT_EQ(delegate.progressBar()->current(), 0);
}

// The name serves both for the test's name and for the printed parameter. The last field says
// whether the song must show as liked.
struct LikeCase {
    const char* name;
    MaybeValue like;
    bool liked;
};

void PrintTo(const LikeCase& c, std::ostream* os) {
    *os << "like " << c.name;
}

class SongLike : public SongDisplay, public ::testing::WithParamInterface<LikeCase> {};

TEST_P(SongLike, ChoosesTheLikeImage) {
    const LikeCase& c = GetParam();
    // Start from the other image, so that a button left alone shows up.
    delegate.SwithRateSongButton(c.liked ? 0 : 1);
    delegate.UpdateUIBySong(makeSong(Value(100), c.like));
    // The image shows what a press would do, so a liked song has the Unrate image.
    EXPECT_EQ(delegate.rateSongButton()->image(),
              c.liked ? delegate.UnrateButtonImage() : delegate.RateButtonImage());
}

// Only 1, as a number or a text, counts as liked. The case of 2 starts from the Unrate image and
// must end on the Rate image; since SwithRateSongButton ignores a 2, the update has to turn it
// into "not liked" before it switches the button.
INSTANTIATE_TEST_SUITE_P(
    Likes, SongLike,
    ::testing::Values(LikeCase{"one", Value(1), true}, LikeCase{"zero", Value(0), false},
                      LikeCase{"absent", std::nullopt, false}, LikeCase{"string", Value("1"), true},
                      LikeCase{"stringZero", Value("0"), false}, LikeCase{"two", Value(2), false}),
    test::NamedCase());

// Each ignored value follows a valid one: 2 must leave the state set by 1, and -1 the state set by
// 0. Image and accessible label are checked together because they must change together. The labels
// mean "undo like" and "like".
TEST_F(SongDisplay, LikeSwitchIgnoresOtherValues) {
    delegate.SwithRateSongButton(1);
    delegate.SwithRateSongButton(2);
    EXPECT_EQ(delegate.rateSongButton()->image(), delegate.UnrateButtonImage());
    EXPECT_EQ(delegate.rateSongButton()->accessibilityLabel(), "取消喜欢");
    delegate.SwithRateSongButton(0);
    delegate.SwithRateSongButton(-1);
    EXPECT_EQ(delegate.rateSongButton()->image(), delegate.RateButtonImage());
    EXPECT_EQ(delegate.rateSongButton()->accessibilityLabel(), "喜欢");
}

TEST_F(SongDisplay, FetchesTheLargeCoverOnceAndComposesItsArtworkWhenItComes) {
    const QImage defaultBackground =
        composeAppBackground(tk::Image::imageNamed("bgimage.png"))->renderedBitmap();
    setCover(solidImage(500, 500, QColor(220, 20, 20)));
    showAndAwaitCover(makeSong(Value(100), Value(0), Value("http://img.test/mpic/mpic7.jpg")));
    // The song names the medium picture, but the large one is fetched: "mpic" becomes "lpic" in
    // the folder and in the file name alike. Comparing the whole list also proves that there was a
    // single request.
    EXPECT_EQ(requests(), (std::vector<std::string>{"http://img.test/lpic/lpic7.jpg"}));
    EXPECT_EQ(background(), composeAppBackground(cover)->renderedBitmap());
    EXPECT_EQ(icon(), composeAppIcon(cover)->renderedBitmap());

    // The next song shows the default background until its own cover has come, and then
    // nothing of the first cover remains.
    setCover(solidImage(300, 500, QColor(20, 40, 220)));
    delegate.UpdateUIBySong(makeSong(Value(100), Value(0), Value("http://img.test/mpic/8.jpg")));
    // No events have been handled since the update. Even if the download thread is already done,
    // its cover can't have reached the window yet, so the default background must be in place.
    EXPECT_EQ(background(), defaultBackground);
    showAndAwaitCover(makeSong(Value(100), Value(0), Value("http://img.test/mpic/8.jpg")));
    EXPECT_FALSE(hasReddish(background()));
    EXPECT_FALSE(hasReddish(icon()));
}

// Begins with a red cover that does arrive, so the default background has to be restored, not
// merely left alone. A loader that returns null stands for a failed download.
TEST_F(SongDisplay, ACoverThatFailsOrIsMissingLeavesTheDefaultBackground) {
    const QImage defaultBackground =
        composeAppBackground(tk::Image::imageNamed("bgimage.png"))->renderedBitmap();
    setCover(solidImage(500, 500, QColor(220, 20, 20)));
    showAndAwaitCover(makeSong(Value(100), Value(0), Value("http://img.test/mpic/1.jpg")));
    setCover(nullptr);
    showAndAwaitCover(makeSong(Value(100), Value(0), Value("http://img.test/mpic/2.jpg")));
    EXPECT_EQ(background(), defaultBackground);
    EXPECT_EQ(icon(), composeAppIcon(nullptr)->renderedBitmap());

    const int before = fetched;
    // A song without a picture makes no request, yet an icon is still composed; otherwise this
    // wait would time out.
    showAndAwaitCover(makeSong(Value(100)));
    EXPECT_EQ(fetched, before);
    EXPECT_EQ(background(), defaultBackground);
}

TEST_F(SongDisplay, ACoverThatComesAfterItsSongIsGoneIsNotShown) {
    setCover(solidImage(500, 500, QColor(220, 20, 20)));
    // The next song is shown before any event is handled, so this song's cover can at the earliest
    // be delivered when it is no longer wanted.
    delegate.UpdateUIBySong(makeSong(Value(100), Value(0), Value("http://img.test/mpic/1.jpg")));
    setCover(solidImage(500, 500, QColor(20, 40, 220)));
    showAndAwaitCover(makeSong(Value(100), Value(0), Value("http://img.test/mpic/2.jpg")));
    // Whatever the first download delivered in the meantime was dropped.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(hasReddish(background()));
    EXPECT_FALSE(hasReddish(icon()));
}

// The next song's cover is fetched with its audio and shown as the song starts, also with the
// network gone by then; a cover that did not come is asked again when the next song is named
// again (the service answered).
TEST_F(SongDisplay, TheNextSongsCoverComesWithItAndOneThatFailedIsAskedAgain) {
    setCover(solidImage(500, 500, QColor(220, 20, 20)));
    showAndAwaitCover(makeSong(Value(100), Value(0), Value("http://img.test/mpic/1.jpg")));
    const tk::ImagePtr blue = solidImage(500, 500, QColor(20, 40, 220));
    setCover(blue);
    const SongPtr next = makeSong(Value(100), Value(0), Value("http://img.test/mpic/2.jpg"));
    // Fetches the cover of a song that isn't playing yet. The same song object is passed to
    // UpdateUIBySong further down.
    delegate.coverAhead(next);
    QElapsedTimer clock;
    clock.start();
    // Waits for the second request only, which the loader records before it returns. Both loops
    // measure with the same clock, so together they have ten seconds.
    while (requests().size() < 2 && clock.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    ASSERT_EQ(requests().back(), "http://img.test/lpic/2.jpg");
    // Its arrival is posted to the main thread once the download's thread is done with it.
    while (tk::ImageDownload::running() > 0 && clock.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    ASSERT_EQ(tk::ImageDownload::running(), 0u);
    // A download that has ended may still have its result queued. These rounds let the main thread
    // take it in before the loader is changed to fail.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    setCover(nullptr);  // the network is gone
    // The loader would now return null, so a blue cover can only come from the earlier fetch. The
    // checks follow without handling events, and the count of two requests shows that nothing was
    // asked again.
    delegate.UpdateUIBySong(next);
    EXPECT_EQ(background(), composeAppBackground(blue)->renderedBitmap())
        << "shown at once, from what came with the song";
    EXPECT_EQ(icon(), composeAppIcon(blue)->renderedBitmap());
    EXPECT_EQ(requests().size(), 2u);

    // A song whose cover does not come, then the service answers again.
    showAndAwaitCover(makeSong(Value(100), Value(0), Value("http://img.test/mpic/3.jpg")));
    EXPECT_FALSE(hasReddish(background()));
    setCover(solidImage(500, 500, QColor(220, 20, 20)));
    // There is no next song to fetch for, but the call still asks again for the cover that the
    // current song lacks.
    delegate.coverAhead(nullptr);
    clock.restart();
    // The icon was already composed when the cover failed, so it can't signal the arrival here.
    // The background turning red does.
    while (!hasReddish(background()) && clock.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    EXPECT_TRUE(hasReddish(background()));
    EXPECT_EQ(requests().back(), "http://img.test/lpic/3.jpg");
}

// Separates a song that lacks some fields from having no song. Without a song the total is 00:00,
// not the --:-- of a song whose length is unknown.
TEST_F(SongDisplay, AbsentTextsAndNoSongShowEmptyLabels) {
    auto song = std::make_shared<CSong>();
    song->setLength(Value(30));
    delegate.UpdateUIBySong(song);
    EXPECT_EQ(delegate.songArtist()->stringValue(), "");
    EXPECT_EQ(delegate.songTitle()->stringValue(), "");
    EXPECT_EQ(delegate.songTotleTime()->stringValue(), "00:30");

    setCover(solidImage(500, 500, QColor(220, 20, 20)));
    // Liked and with a cover on its way, so the null song that follows has a state to undo: the
    // button must go back, and the default background must show.
    delegate.UpdateUIBySong(makeSong(Value(100), Value(1), Value("http://img.test/mpic/1.jpg")));
    delegate.UpdateUIBySong(nullptr);
    EXPECT_EQ(delegate.songArtist()->stringValue(), "");
    EXPECT_EQ(delegate.songTitle()->stringValue(), "");
    EXPECT_EQ(delegate.songTotleTime()->stringValue(), "00:00");
    EXPECT_EQ(delegate.songCurrentPlayTime()->stringValue(), "00:00");
    EXPECT_EQ(delegate.rateSongButton()->image(), delegate.RateButtonImage());
    EXPECT_EQ(background(),
              composeAppBackground(tk::Image::imageNamed("bgimage.png"))->renderedBitmap());
}

// What a screen reader reads for a view, through Qt's accessibility interface.
std::string spoken(const tk::View& view) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view.widget());
    return iface ? iface->text(QAccessible::Name).toStdString() : "<none>";
}

// A title or artist too long for its line is cut with an ellipsis, shows whole in a tooltip
// while the pointer rests on it, and reads whole to a screen reader; a short one shows whole
// and needs no tooltip.
TEST_F(SongDisplay, ALongTitleOrArtistIsCutAndShownWholeInATooltip) {
    window.makeKeyAndOrderFront();
    const std::string title = "一首名字很长很长很长很长很长很长很长很长的歌";
    const std::string artist = "一位名字也很长很长很长很长很长很长很长很长很长的歌手";
    auto song = makeSong(Value(100));
    song->setTitle(Value(title));
    song->setArtist(Value(artist));
    delegate.UpdateUIBySong(song);

    auto tooltipOver = [](const tk::TextField& label) {
        QWidget* w = label.widget();
        // Stands in for a resting pointer: Qt's tooltip event takes the position within the widget
        // and then the same point on the screen.
        QHelpEvent rest(QEvent::ToolTip, w->rect().center(), w->mapToGlobal(w->rect().center()));
        const bool handled = QCoreApplication::sendEvent(w, &rest) && rest.isAccepted();
        // The tooltip's text is read only if the label accepted the event. A text still held from
        // another label is thus not mistaken for this one's.
        const std::string shown = handled ? QToolTip::text().toStdString() : "";
        QToolTip::hideText();
        return shown;
    };
    for (const auto& [label, text] :
         {std::pair{delegate.songTitle(), title}, {delegate.songArtist(), artist}}) {
        const std::string shown = label->displayedString();
        EXPECT_TRUE(shown.ends_with("…")) << shown;
        // Drops the ellipsis by its length in bytes, as it takes several in UTF-8, and checks that
        // the rest is how the full text begins. rfind with position 0 can match only at the start,
        // so "abc…" fits "abcdef" but not "xabcdef".
        EXPECT_EQ(text.rfind(shown.substr(0, shown.size() - std::string("…").size()), 0), 0u);
        EXPECT_EQ(tooltipOver(*label), text);
        EXPECT_EQ(spoken(*label), text);
    }

    // Comes after the long texts on the same labels, so it also proves that their tooltip is
    // withdrawn.
    delegate.UpdateUIBySong(makeSong(Value(100)));
    EXPECT_EQ(delegate.songTitle()->displayedString(), "夜空中最亮的星");
    EXPECT_EQ(tooltipOver(*delegate.songTitle()), "");
}

TEST_F(SongDisplay, TheWindowAndItsButtonsSayWhatTheyAreAndDo) {
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(window.widget());
    ASSERT_NE(frame, nullptr);
    // Named as its title says: the application until a song plays, then the song.
    EXPECT_EQ(frame->text(QAccessible::Name).toStdString(), "lumo");
    // Set on the window directly, so this checks that the accessible name follows the title, not
    // how the application chooses the title.
    window.setTitle("夜空中最亮的星 — 逃跑计划");
    EXPECT_EQ(frame->text(QAccessible::Name).toStdString(), "夜空中最亮的星 — 逃跑计划");

    const auto& views = window.contentView()->subviews();
    // The names mean "pause", "like", "next song" and "don't play again". The first belongs to the
    // view at index 1, the cover, which has to report itself as a button as well.
    const struct {
        size_t index;
        const char* name;
        QAccessible::Role role;
    } named[] = {{1, "暂停", QAccessible::Button},
                 {2, "喜欢", QAccessible::Button},
                 {3, "下一首", QAccessible::Button},
                 {4, "不再播放", QAccessible::Button}};
    for (const auto& n : named) {
        const tk::View& view = *views.at(n.index);
        EXPECT_EQ(spoken(view), n.name) << n.index;
        EXPECT_EQ(view.toolTip(), n.name) << n.index;
        EXPECT_EQ(QAccessible::queryAccessibleInterface(view.widget())->role(), n.role) << n.index;
    }
}

struct StateNameCase {
    const char* name;
    bool liked;
    bool paused;
    const char* like;   // the like button's name and tooltip
    const char* cover;  // the cover's
};

void PrintTo(const StateNameCase& c, std::ostream* os) {
    *os << c.name;
}

class StateNames : public SongDisplay, public ::testing::WithParamInterface<StateNameCase> {};

// Both names tell what a press would do next: a playing song's cover reads "pause" (暂停), a paused
// one's reads "play" (播放).
TEST_P(StateNames, FollowTheLikeAndThePlayState) {
    const StateNameCase& c = GetParam();
    delegate.playAction(nullptr);  // plays, as the launch leaves it
    // Start from the other state, so that a name left alone shows up.
    delegate.SwithRateSongButton(c.liked ? 0 : 1);
    // The final PlayPause has to bring about the state under test. For a playing case the song is
    // therefore paused here first and resumed below; for a paused case it is still playing and
    // gets paused below.
    if (!c.paused) {
        delegate.PlayPause(nullptr);
        ASSERT_EQ(spoken(*delegate.channleSelector()), "播放");
    }
    delegate.UpdateUIBySong(makeSong(Value(100), Value(c.liked ? 1 : 0)));
    delegate.PlayPause(nullptr);
    ASSERT_EQ(delegate.isPlaying(), !c.paused);

    EXPECT_EQ(spoken(*delegate.rateSongButton()), c.like);
    EXPECT_EQ(delegate.rateSongButton()->toolTip(), c.like);
    EXPECT_EQ(spoken(*delegate.channleSelector()), c.cover);
    EXPECT_EQ(delegate.channleSelector()->toolTip(), c.cover);
}

// Each like state with each play state, so a name that depended on the wrong one of the two would
// show up.
INSTANTIATE_TEST_SUITE_P(
    States, StateNames,
    ::testing::Values(StateNameCase{"notLikedPlaying", false, false, "喜欢", "暂停"},
                      StateNameCase{"likedPlaying", true, false, "取消喜欢", "暂停"},
                      StateNameCase{"notLikedPaused", false, true, "喜欢", "播放"},
                      StateNameCase{"likedPaused", true, true, "取消喜欢", "播放"}),
    test::NamedCase());

// x is (width - 400) / 2 and y is (height - 160) / 2, both cut toward zero: a width of 299 gives
// -50.5, so -50, and heights of 161 and 159 give 0.5 and -0.5, so 0 for both. The screen's own
// origin has no influence, and a missing screen counts as 0 x 0.
TEST(MainWindowFrame, CentresOnTheScreenTruncatingTowardZero) {
    const struct {
        std::optional<tk::Rect> screen;
        tk::Rect frame;
    } cases[] = {
        {tk::Rect{0, 0, 1440, 900}, {520, 370, 400, 260}},
        {tk::Rect{0, 0, 801, 600}, {200, 220, 400, 260}},
        {tk::Rect{0, 0, 299, 161}, {-50, 0, 400, 260}},
        {tk::Rect{0, 0, 299, 159}, {-50, 0, 400, 260}},
        {tk::Rect{300, 200, 1440, 900}, {520, 370, 400, 260}},
        {std::nullopt, {-200, -80, 400, 260}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MainWindowFrame(c.screen), c.frame)
            << (c.screen ? c.screen->width : -1) << " x " << (c.screen ? c.screen->height : -1);
    }
}

TEST(MainWindowFrame, WindowTakesItWithoutAScreen) {
    tk::Window window;
    AppDelegate delegate;
    delegate.setWindow(&window);
    delegate.setRateButtonImages(tk::Image::imageNamed("rateSongButton.png"), nullptr);
    // An empty optional means that there is no screen. The window still gets a frame, with x =
    // -400 / 2 and y = -160 / 2.
    delegate.setMainScreenFrame([] { return std::optional<tk::Rect>(); });
    delegate.initUserInterface();
    EXPECT_EQ(window.frame(), (tk::Rect{-200, -80, 400, 260}));
}

}  // namespace
}  // namespace lumo
