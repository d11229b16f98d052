#include "player/GstMediaPlayer.hpp"

#include <gst/gst.h>

#include <mutex>
#include <optional>
#include <vector>

#include "foundation/BlockingWait.hpp"
#include "net/HTTPGet.hpp"
#include "net/WebAddress.hpp"
#include "player/MediaUrl.hpp"

namespace lumo {

namespace {

constexpr int32_t kNanosecondsPerSecond = 1'000'000'000;
// playbin's flags: audio (0x2) and software volume (0x10), no video or subtitles.
constexpr guint kPlaybinFlags = 0x12;
// While an item starts, the playhead is watched closely so that the first tick comes as soon
// as sound does; afterwards a slower poll keeps the ticks within a tenth of a second.
constexpr std::chrono::milliseconds kStartingPoll{1};
constexpr std::chrono::milliseconds kPlayingPoll{100};

void initGStreamerOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        // mpg123 and libav's MP3 decoder share a rank, so which one playbin picks is left to
        // chance; mpg123 starts sooner and needs far less memory.
        GstRegistry* registry = gst_registry_get();
        GstPluginFeature* mpg123 = gst_registry_lookup_feature(registry, "mpg123audiodec");
        if (!mpg123)
            return;
        guint rank = GST_RANK_PRIMARY;
        if (GstPluginFeature* avdec = gst_registry_lookup_feature(registry, "avdec_mp3")) {
            rank = std::max<guint>(rank, gst_plugin_feature_get_rank(avdec) + 1);
            gst_object_unref(avdec);
        }
        if (gst_plugin_feature_get_rank(mpg123) < rank)
            gst_plugin_feature_set_rank(mpg123, rank);
        gst_object_unref(mpg123);
    });
}

// The longest the address of an https stream may take to be found, redirects included.
constexpr long kStreamAddressTimeoutMs = 5000;

bool hasProperty(GstElement* element, const char* name) {
    return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

// playbin's HTTP source follows every redirect, https to http too, and does not say where a
// redirect it refused pointed. So an https stream's source follows none: it is handed the
// address its redirects end at, found by the network layer's rule (never from https to
// http), and a redirect it still meets fails the item as a missing stream does.
void setUpSource(GstElement*, GstElement* source, gpointer data) {
    const std::string& authorityFile = *static_cast<const std::string*>(data);
    if (!hasProperty(source, "location") || !hasProperty(source, "automatic-redirect"))
        return;
    if (!authorityFile.empty() && hasProperty(source, "ssl-ca-file"))
        g_object_set(source, "ssl-ca-file", authorityFile.c_str(), nullptr);
    gchar* location = nullptr;
    g_object_get(source, "location", &location, nullptr);
    const std::string url = location ? location : "";
    g_free(location);
    if (!net::isSecureWebAddress(url))
        return;
    g_object_set(source, "automatic-redirect", FALSE, nullptr);
    net::TransferLimits limits;
    limits.totalTimeoutMs = kStreamAddressTimeoutMs;
    limits.certificateAuthorityFile = authorityFile;
    // Looked up like a request to the service: the window stays alive while it waits.
    std::optional<std::string> final;
    runBlocking([&] { final = net::finalAddress(url, limits); });
    if (final && *final != url)
        g_object_set(source, "location", final->c_str(), nullptr);
}

}  // namespace

struct GstMediaPlayer::Impl {
    struct Observer {
        gint64 intervalNs;
        gint64 lastIndex = -1;  // the last whole interval of playback a tick was given for
        std::function<void(MediaTime)> tick;
    };

    std::shared_ptr<Scheduler> scheduler;
    GstElement* playbin = nullptr;
    GstBus* bus = nullptr;

    bool hasItem = false;
    double volume = 1.0;       // playbin's software volume, kept across items
    bool wantPlaying = false;  // play() came after the last pause()
    bool failed = false;
    bool atEnd = false;
    bool started = false;  // the current item's playhead has moved
    mutable gint64 lastPosition = -1;
    mutable gint64 knownDuration = -1;

    TimerId pollTimer = 0;
    std::chrono::milliseconds pollInterval{0};

    std::map<TimeObserverId, Observer> observers;
    TimeObserverId nextObserverId = 1;
    std::function<void()> itemFailed;
    std::string certificateAuthorityFile;  // empty: the system's store

    void setState(GstState state) {
        if (playbin)
            gst_element_set_state(playbin, state);
    }

    GstState currentState() const {
        GstState current = GST_STATE_NULL;
        GstState pending = GST_STATE_VOID_PENDING;
        gst_element_get_state(playbin, &current, &pending, 0);
        return current;
    }

    void startPolling(std::chrono::milliseconds interval) {
        if (pollTimer != 0 && pollInterval == interval)
            return;
        stopPolling();
        pollInterval = interval;
        pollTimer = scheduler->startTimer(interval, true, [this] { poll(); });
    }

    void stopPolling() {
        if (pollTimer != 0)
            scheduler->stopTimer(pollTimer);
        pollTimer = 0;
    }

    // Drops the current item and every message it left on the bus.
    void dropItem() {
        stopPolling();
        setState(GST_STATE_READY);
        if (bus) {
            gst_bus_set_flushing(bus, TRUE);
            gst_bus_set_flushing(bus, FALSE);
        }
        hasItem = false;
        failed = false;
        atEnd = false;
        started = false;
        lastPosition = -1;
        knownDuration = -1;
        for (auto& [id, observer] : observers)
            observer.lastIndex = -1;
    }

    gint64 queryDuration() const {
        if (knownDuration >= 0)
            return knownDuration;
        gint64 ns = -1;
        if (gst_element_query_duration(playbin, GST_FORMAT_TIME, &ns) && ns > 0)
            knownDuration = ns;
        return knownDuration;
    }

    gint64 queryPosition() const {
        gint64 ns = -1;
        if (gst_element_query_position(playbin, GST_FORMAT_TIME, &ns) && ns >= 0)
            lastPosition = ns;
        return lastPosition;
    }

    // Calls each tick still registered; a tick may remove any registration, its own too.
    template <class Due>
    void fireObservers(gint64 positionNs, Due due) {
        std::vector<TimeObserverId> ids;
        for (const auto& [id, observer] : observers)
            ids.push_back(id);
        for (const TimeObserverId id : ids) {
            auto it = observers.find(id);
            if (it == observers.end() || !due(it->second))
                continue;
            std::function<void(MediaTime)> tick = it->second.tick;
            tick(MediaTime{positionNs, kNanosecondsPerSecond});
        }
    }

    void readBus() {
        while (GstMessage* message = gst_bus_pop(bus)) {
            switch (GST_MESSAGE_TYPE(message)) {
                case GST_MESSAGE_ERROR:
                    failed = true;
                    break;
                case GST_MESSAGE_EOS:
                    atEnd = true;
                    break;
                case GST_MESSAGE_DURATION_CHANGED:
                    knownDuration = -1;
                    break;
                default:
                    break;
            }
            gst_message_unref(message);
        }
    }

    void poll() {
        if (!hasItem) {
            stopPolling();
            return;
        }
        readBus();
        if (failed) {
            stopPolling();
            setState(GST_STATE_READY);
            if (itemFailed) {
                std::function<void()> handler = itemFailed;
                handler();
            }
            return;
        }
        if (atEnd) {
            stopPolling();
            gint64 length = queryDuration();
            if (length < 0) {
                length = std::max<gint64>(lastPosition, 0);
                knownDuration = length;
            }
            lastPosition = length;
            fireObservers(length, [](Observer&) { return true; });
            return;
        }
        if (!wantPlaying || currentState() != GST_STATE_PLAYING)
            return;
        const gint64 position = queryPosition();
        if (position <= 0)
            return;
        if (!started) {
            started = true;
            startPolling(kPlayingPoll);
        }
        fireObservers(position, [position](Observer& observer) {
            const gint64 index = position / observer.intervalNs;
            if (index <= observer.lastIndex)
                return false;
            observer.lastIndex = index;
            return true;
        });
    }
};

GstMediaPlayer::GstMediaPlayer(std::shared_ptr<Scheduler> scheduler, std::string audioSink)
    : impl_(std::make_unique<Impl>()) {
    initGStreamerOnce();
    impl_->scheduler = std::move(scheduler);
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin)
        return;
    GError* error = nullptr;
    GstElement* sink = gst_parse_bin_from_description(audioSink.c_str(), TRUE, &error);
    if (!sink) {
        if (error)
            g_error_free(error);
        gst_object_unref(gst_object_ref_sink(playbin));
        return;
    }
    if (error)
        g_error_free(error);
    g_object_set(playbin, "flags", kPlaybinFlags, "audio-sink", sink, nullptr);
    g_signal_connect(playbin, "source-setup", G_CALLBACK(setUpSource),
                     &impl_->certificateAuthorityFile);
    impl_->playbin = GST_ELEMENT(gst_object_ref_sink(playbin));
    impl_->bus = gst_element_get_bus(impl_->playbin);
}

GstMediaPlayer::~GstMediaPlayer() {
    impl_->stopPolling();
    if (impl_->playbin) {
        gst_element_set_state(impl_->playbin, GST_STATE_NULL);
        gst_object_unref(impl_->bus);
        gst_object_unref(impl_->playbin);
    }
}

bool GstMediaPlayer::isUsable() const {
    return impl_->playbin != nullptr;
}

bool GstMediaPlayer::replaceCurrentItem(const std::string& url) {
    impl_->dropItem();
    if (!impl_->playbin || !isPlayableUrl(url) || !gst_uri_is_valid(url.c_str()))
        return false;
    g_object_set(impl_->playbin, "uri", url.c_str(), nullptr);
    impl_->hasItem = true;
    impl_->setState(impl_->wantPlaying ? GST_STATE_PLAYING : GST_STATE_PAUSED);
    impl_->startPolling(kStartingPoll);
    return true;
}

void GstMediaPlayer::removeCurrentItem() {
    impl_->dropItem();
}

bool GstMediaPlayer::hasCurrentItem() const {
    return impl_->hasItem;
}

void GstMediaPlayer::play() {
    impl_->wantPlaying = true;
    if (impl_->hasItem && !impl_->failed && !impl_->atEnd)
        impl_->setState(GST_STATE_PLAYING);
}

void GstMediaPlayer::pause() {
    impl_->wantPlaying = false;
    if (impl_->hasItem && !impl_->failed && !impl_->atEnd)
        impl_->setState(GST_STATE_PAUSED);
}

void GstMediaPlayer::setVolume(double volume) {
    impl_->volume = std::clamp(volume, 0.0, 1.0);
    if (impl_->playbin)
        g_object_set(impl_->playbin, "volume", impl_->volume, nullptr);
}

double GstMediaPlayer::volume() const {
    return impl_->volume;
}

int GstMediaPlayer::status() const {
    if (!impl_->hasItem || impl_->failed)
        return MediaPlayerStatusUnknown;
    return impl_->currentState() >= GST_STATE_PAUSED ? MediaPlayerStatusReadyToPlay
                                                     : MediaPlayerStatusUnknown;
}

MediaTime GstMediaPlayer::currentTime() const {
    if (!impl_->hasItem)
        return {};
    if (impl_->atEnd) {
        const gint64 length = impl_->queryDuration();
        return length >= 0 ? MediaTime{length, kNanosecondsPerSecond} : MediaTime{};
    }
    const gint64 position = impl_->failed ? impl_->lastPosition : impl_->queryPosition();
    return position >= 0 ? MediaTime{position, kNanosecondsPerSecond} : MediaTime{};
}

MediaTime GstMediaPlayer::currentItemDuration() const {
    if (!impl_->hasItem)
        return {};
    const gint64 length = impl_->failed ? impl_->knownDuration : impl_->queryDuration();
    return length >= 0 ? MediaTime{length, kNanosecondsPerSecond} : MediaTime{};
}

TimeObserverId GstMediaPlayer::addPeriodicTimeObserver(MediaTime interval,
                                                       std::function<void(MediaTime)> tick) {
    gint64 intervalNs = kNanosecondsPerSecond;
    if (interval.timescale > 0 && interval.value > 0)
        intervalNs = std::max<gint64>(1, static_cast<gint64>(gst_util_uint64_scale(
                                             static_cast<guint64>(interval.value), GST_SECOND,
                                             static_cast<guint64>(interval.timescale))));
    const TimeObserverId id = impl_->nextObserverId++;
    Impl::Observer observer{intervalNs, -1, std::move(tick)};
    // A registration made while an item plays ticks from the next whole interval on.
    if (impl_->started && impl_->lastPosition > 0)
        observer.lastIndex = impl_->lastPosition / intervalNs;
    impl_->observers.emplace(id, std::move(observer));
    return id;
}

void GstMediaPlayer::removeTimeObserver(TimeObserverId id) {
    impl_->observers.erase(id);
}

void GstMediaPlayer::setCertificateAuthorityFile(std::string path) {
    impl_->certificateAuthorityFile = std::move(path);
}

void GstMediaPlayer::setItemFailedHandler(std::function<void()> handler) {
    impl_->itemFailed = std::move(handler);
}

}  // namespace lumo
