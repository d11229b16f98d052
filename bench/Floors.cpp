// The floors the client's figures are held against: each the least a program must do to
// give the user what the client gives, in one process, on the same libraries.
//
//   lumo_floor window            a bare 400 x 260 Qt window, shown and idle
//   lumo_floor texts             the same window drawing the texts the client's window
//                                shows while a song plays (title, artist, two times), in
//                                the client's font and sizes, with plain labels
//   lumo_floor playbin URL       a bare playbin playing one stream to the default output
//   lumo_floor launch URL        in sequence: the window shown, the channel and playlist
//                                requests and the first song's cover on one libcurl handle,
//                                then a playbin on the song's stream; then it plays on
//   lumo_floor together URL      one process: the texts window, libcurl initialised as the
//                                client initialises it and asking the channels and the
//                                playlist, and a playbin playing the playlist's first song;
//                                what any libcurl client drawing those texts must hold
//   lumo_floor next URL LOG N    N song changes, each a report, a cover and a new stream in
//                                the same playbin; prints the median time from the change
//                                to the stream's request in the service's LOG, in ms
//
// Every mode but next runs until it is killed. The output is "autoaudiosink", with playbin
// flags and decoder rank as the client sets them, so that the pipelines are the same.

#include <curl/curl.h>
#include <gst/gst.h>

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/RequestLog.hpp"
#include "player/DecoderChoice.hpp"

namespace {

size_t append(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One handle for every request, as one connection to the service.
class Http {
  public:
    Http() : curl_(curl_easy_init()) {
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, 10000L);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, append);
    }
    ~Http() { curl_easy_cleanup(curl_); }
    std::optional<std::string> post(const std::string& url, const std::string& form) {
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, form.c_str());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
        return perform(url);
    }
    std::optional<std::string> get(const std::string& url) {
        curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
        return perform(url);
    }

  private:
    std::optional<std::string> perform(const std::string& url) {
        std::string body;
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(curl_) != CURLE_OK)
            return std::nullopt;
        return body;
    }
    CURL* curl_;
};

struct Song {
    std::string stream, cover;
};

// The first song of a playlist answer, its cover at the large size.
std::optional<Song> firstSong(const std::optional<std::string>& answer) {
    if (!answer)
        return std::nullopt;
    const nlohmann::json json = nlohmann::json::parse(*answer, nullptr, false);
    if (!json.contains("song") || json["song"].empty())
        return std::nullopt;
    const nlohmann::json& song = json["song"][0];
    Song s{song.value("url", ""), song.value("picture", "")};
    if (const size_t at = s.cover.find("mpic"); at != std::string::npos)
        s.cover.replace(at, 4, "lpic");
    return s;
}

// As the client's lumo::initGStreamer, without linking the player's library, which would
// bring the client's libraries into the floor's start-up.
void initGStreamer() {
    gst_init(nullptr, nullptr);
    lumo::preferMpg123Decoder();
}

GstElement* makePlaybin() {
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* sink = gst_parse_bin_from_description("autoaudiosink", TRUE, nullptr);
    if (!playbin || !sink) {
        std::fprintf(stderr, "lumo_floor: no playbin or no audio output\n");
        std::exit(1);
    }
    g_object_set(playbin, "flags", 0x12, "audio-sink", sink, nullptr);
    return playbin;
}

void playStream(GstElement* playbin, const std::string& uri) {
    gst_element_set_state(playbin, GST_STATE_READY);
    g_object_set(playbin, "uri", uri.c_str(), nullptr);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
}

std::optional<Song> fetchFirstSong(Http& http, const std::string& base) {
    const std::string fixed = "app_name=radio_desktop_win&version=100";
    if (!http.post(base + "/j/app/radio/channels", ""))
        return std::nullopt;
    return firstSong(http.post(base + "/j/app/radio/people", fixed + "&channel=1&type=n&h="));
}

int window(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.resize(400, 260);
    w.show();
    return app.exec();
}

// The first song of the demo service's playlist, and its times a few seconds in.
void addTexts(QWidget& w) {
    w.resize(400, 260);
    struct Text {
        const char* text;
        int x, y, width, height, pixels;
    };
    for (const Text& t :
         {Text{"晨光里的小城", 10, 202, 230, 26, 22}, Text{"林语晴", 10, 180, 230, 18, 14},
          Text{"00:04", 12, 234, 50, 18, 10}, Text{"00:48", 338, 234, 50, 18, 10}}) {
        auto* label = new QLabel(QString::fromUtf8(t.text), &w);
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPixelSize(t.pixels);
        label->setFont(font);
        label->setGeometry(t.x, t.y, t.width, t.height);
    }
}

int texts(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    addTexts(w);
    w.show();
    return app.exec();
}

int together(int argc, char** argv, const std::string& base) {
    QApplication app(argc, argv);
    QWidget w;
    addTexts(w);
    w.show();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Http http;
    std::optional<Song> song = fetchFirstSong(http, base);
    if (!song) {
        std::fprintf(stderr, "lumo_floor: no song from %s\n", base.c_str());
        return 1;
    }
    initGStreamer();
    GstElement* p = makePlaybin();
    playStream(p, song->stream);
    return app.exec();
}

int playbin(const std::string& uri) {
    initGStreamer();
    GstElement* p = makePlaybin();
    playStream(p, uri);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    return 0;
}

int launch(int argc, char** argv, const std::string& base) {
    QApplication app(argc, argv);
    QWidget w;
    w.resize(400, 260);
    w.show();
    QCoreApplication::processEvents();
    Http http;
    std::optional<Song> song = fetchFirstSong(http, base);
    if (!song || !http.get(song->cover)) {
        std::fprintf(stderr, "lumo_floor: no song from %s\n", base.c_str());
        return 1;
    }
    initGStreamer();
    GstElement* p = makePlaybin();
    playStream(p, song->stream);
    return app.exec();
}

int next(const std::string& base, const std::string& logPath, int changes) {
    initGStreamer();
    Http http;
    std::optional<Song> song = fetchFirstSong(http, base);
    if (!song)
        return 1;
    GstElement* p = makePlaybin();
    lumo::bench::RequestLog log(logPath);
    std::vector<double> times;
    for (int i = 0; i <= changes; ++i) {
        log.skipToEnd();
        const double t0 = lumo::bench::wallMs();
        // The client reports the skip, shows the next song's cover and plays its stream.
        http.post(base + "/j/app/radio/people", "");
        http.get(song->cover);
        playStream(p, song->stream);
        const std::optional<double> t1 = log.waitFor("/audio/", 10000);
        if (!t1)
            return 1;
        if (i > 0)  // the first change warms the connection and the pipeline
            times.push_back(*t1 - t0);
        g_usleep(300000);
    }
    std::printf("%.1f\n", lumo::bench::median(times));
    gst_element_set_state(p, GST_STATE_NULL);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "window" && argc == 2)
        return window(argc, argv);
    if (mode == "texts" && argc == 2)
        return texts(argc, argv);
    if (mode == "playbin" && argc == 3)
        return playbin(argv[2]);
    if (mode == "launch" && argc == 3)
        return launch(argc, argv, argv[2]);
    if (mode == "together" && argc == 3)
        return together(argc, argv, argv[2]);
    if (mode == "next" && argc == 5)
        return next(argv[2], argv[3], std::atoi(argv[4]));
    std::fprintf(
        stderr,
        "usage: lumo_floor window | texts | playbin URL | launch URL | together URL | next URL LOG "
        "CHANGES\n");
    return 2;
}
