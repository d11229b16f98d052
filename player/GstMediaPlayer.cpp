#include "player/GstMediaPlayer.hpp"

#include <gio/gio.h>
#include <gst/gst.h>

#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "foundation/Timings.hpp"
#include "net/WebAddress.hpp"
#include "player/HeldSongs.hpp"
#include "player/MemoryAudioSource.hpp"

namespace lumo {

namespace {

constexpr int32_t kNanosecondsPerSecond = 1'000'000'000;
// playbin's flags: audio (0x2) and software volume (0x10), no video or subtitles.
constexpr guint kPlaybinFlags = 0x12;
// The player looks at the pipeline when the bus says something happened (its watch, where
// GLib's main context runs) and when the next tick is due. Until the pipeline plays, a slow
// poll stands in for the watch under an event loop without GLib.
constexpr std::chrono::milliseconds kWaitingPoll{50};
constexpr std::chrono::milliseconds kPausedPoll{1000};
// Once the pipeline plays, its playhead moves within a few ms; it is looked at this often
// until it has.
constexpr std::chrono::milliseconds kStartingPoll{1};
constexpr int kStartingPolls = 100;
// A tick is due when the playhead crosses a whole interval: the poll comes this much after.
constexpr std::chrono::milliseconds kTickLate{5};
constexpr std::chrono::milliseconds kLongestPoll{1000};

// What a download's thread posts on the bus when one of the held songs' downloads moved on.
constexpr const char* kAudioNewsName = "lumo-audio-news";

bool hasProperty(GstElement* element, const char* name) {
    return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

}  // namespace

void initGStreamer() {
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
    registerMemoryAudioSource();
}

struct GstMediaPlayer::Impl {
    explicit Impl(std::shared_ptr<Scheduler> timers) : scheduler(std::move(timers)) {}

    struct Observer {
        gint64 intervalNs;
        gint64 lastIndex = -1;  // the last whole interval of playback a tick was given for
        std::function<void(MediaTime)> tick;
    };

    std::shared_ptr<Scheduler> scheduler;
    // Starts GStreamer and builds the pipeline; joined when the player goes.
    std::thread preparing;
    // Loads the system's TLS store; joined when the player goes.
    std::thread loadingStore;
    // The pipeline is waited for before its first use.
    std::promise<void> builtPromise;
    std::future<void> built = builtPromise.get_future();
    GstElement* playbin = nullptr;
    GstElement* sink = nullptr;  // held so that it goes to NULL with the pipeline
    GstBus* bus = nullptr;

    bool hasItem = false;
    double volume = 1.0;       // playbin's software volume, kept across items
    bool wantPlaying = false;  // play() came after the last pause()
    bool failed = false;
    bool atEnd = false;
    bool started = false;            // the current item's playhead has moved
    bool soundingFromStart = false;  // the current item followed the one before without a gap
    int startingPolls = 0;           // looks at a playing pipeline whose playhead has not moved yet
    mutable gint64 lastPosition = -1;
    mutable gint64 knownDuration = -1;

    TimerId pollTimer = 0;  // the one pending look at the pipeline, single-shot
    guint busWatch = 0;

    std::map<TimeObserverId, Observer> observers;
    TimeObserverId nextObserverId = 1;
    std::function<void()> itemFailed;
    std::function<void(const std::string&)> itemAdvanced;
    std::string certificateAuthorityFile;  // empty: the system's store

    // The songs' audio, held in memory; its downloads say when they move on.
    HeldSongs held{scheduler, [this] { postAudioNews(); }};
    std::string itemUrl;           // the current item's address as it was given
    bool awaitingAnswer = false;   // the current item waits for its audio's first answer
    bool newsPending = false;      // a download moved on; looked at once the bus is read
    bool advancedPending = false;  // the next item's sound has started; its owner hears next
    std::string advancedUrl;
    // After a change to the next item the playhead may still tell the previous item's place
    // for a moment: a position at or past this is the previous item's.
    mutable gint64 positionBeforeSwitch = -1;

    // Shared with GStreamer's threads, which set up sources and go on to the next item.
    std::mutex sharedMutex;
    std::map<std::string, std::shared_ptr<const net::AudioDownload>> memorySources;
    std::string nextSourceUri;  // what the current item goes on to; empty: its end
    std::string nextItemUrl;
    bool switchTaken = false;  // the pipeline has been given the next item
    std::string takenItemUrl;

    void ready() {
        if (!built.valid())
            return;
        built.get();
        if (bus)
            busWatch = gst_bus_add_watch(bus, onBusMessage, this);
    }

    // Runs on a thread of its own while the program goes on (the first requests to the
    // service, typically): what the first play would otherwise do before its stream's
    // request, it does here. Elements may be made on any thread; no other thread touches
    // this pipeline until it is built.
    void build(const std::string& audioSink) {
        initGStreamer();
        // An automatic output chooses its device as it goes to READY, which takes as long
        // as making everything else: it does so on a thread of its own meanwhile.
        GstElement* output = nullptr;
        std::thread choosing([&] { output = readyOutput(audioSink); });
        GstElement* made = gst_element_factory_make("playbin", nullptr);
        // The HTTP source's plugin, and the proxy modules it loads on its first start.
        if (GstElement* source = gst_element_factory_make("souphttpsrc", nullptr))
            gst_object_unref(gst_object_ref_sink(source));
        g_proxy_resolver_get_default();
        choosing.join();
        if (made && output) {
            sink = output;
            g_object_set(made, "flags", kPlaybinFlags, "audio-sink", sink, nullptr);
            g_signal_connect(made, "source-setup", G_CALLBACK(onSourceSetup), this);
            g_signal_connect(made, "about-to-finish", G_CALLBACK(onAboutToFinish), this);
            playbin = GST_ELEMENT(gst_object_ref_sink(made));
            bus = gst_element_get_bus(playbin);
        } else {
            if (made)
                gst_object_unref(gst_object_ref_sink(made));
            if (output) {
                gst_element_set_state(output, GST_STATE_NULL);
                gst_object_unref(output);
            }
        }
        builtPromise.set_value();
    }

    // The output, held and READY; null when the description makes none.
    static GstElement* readyOutput(const std::string& audioSink) {
        GError* error = nullptr;
        GstElement* output = gst_parse_bin_from_description(audioSink.c_str(), TRUE, &error);
        if (error)
            g_error_free(error);
        if (!output)
            return nullptr;
        output = GST_ELEMENT(gst_object_ref_sink(output));
        gst_element_set_state(output, GST_STATE_READY);
        return output;
    }

    // The HTTP source's session takes the system's TLS store as it starts, http or https,
    // and loading it takes as long as building the pipeline: loaded beside the build, it is
    // there before the first stream starts rather than on that stream's way.
    static void loadStore() {
        if (GTlsDatabase* store = g_tls_backend_get_default_database(g_tls_backend_get_default()))
            g_object_unref(store);
    }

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

    void pollAfter(std::chrono::milliseconds delay) {
        stopPolling();
        pollTimer = scheduler->startTimer(delay, false, [this] {
            pollTimer = 0;
            poll();
        });
    }

    void stopPolling() {
        if (pollTimer != 0)
            scheduler->stopTimer(pollTimer);
        pollTimer = 0;
    }

    // Until the pipeline plays: the watch may not run, so the pipeline is looked at now and
    // then; seldom while paused, when only a failure can come.
    void pollWhileWaiting() { pollAfter(wantPlaying ? kWaitingPoll : kPausedPoll); }

    // The bus's watch may run inside a wait of the main thread (a request to the service):
    // it only notes the message and leaves the work to a timer of the scheduler, which
    // holds its timers for as long as such a wait lasts.
    // A download's news is the pipeline's own business, never its owner's: it is acted on
    // at once, also inside such a wait, so that a song starts as soon as its audio answers.
    static gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!self->note(message))
            return G_SOURCE_CONTINUE;
        if (self->newsPending)
            self->handleAudioNews();
        if (self->hasItem)
            self->pollAfter(std::chrono::milliseconds(0));
        return G_SOURCE_CONTINUE;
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
        awaitingAnswer = false;
        advancedPending = false;
        {
            std::lock_guard lock(sharedMutex);
            switchTaken = false;
        }
        restartItemState();
    }

    // What is known of the current item's playback, forgotten for a new one.
    void restartItemState() {
        soundingFromStart = false;
        failed = false;
        atEnd = false;
        started = false;
        startingPolls = 0;
        lastPosition = -1;
        knownDuration = -1;
        positionBeforeSwitch = -1;
        for (auto& [id, observer] : observers)
            observer.lastIndex = -1;
    }

    // ---- The held songs: the current item's source and the next item ----

    // On a download's thread; never after the download was cancelled, and every download is
    // cancelled before the pipeline goes.
    void postAudioNews() {
        if (bus)
            gst_bus_post(bus, gst_message_new_application(GST_OBJECT(playbin),
                                                          gst_structure_new_empty(kAudioNewsName)));
    }

    // Where a download's song is played from: its bytes, or, for a song not held, the address
    // its redirects end at. Empty while that is not known, or when the download failed.
    static std::string sourceUriOf(const net::AudioDownload& download) {
        switch (download.state()) {
            case net::AudioDownload::State::Arriving:
            case net::AudioDownload::State::Complete:
                return memoryAudioAddress(download);
            case net::AudioDownload::State::TooLarge: {
                const std::string address = download.finalAddress();
                return net::isWebAddress(address) && gst_uri_is_valid(address.c_str())
                           ? address
                           : std::string();
            }
            default:
                return {};
        }
    }

    // Tells GStreamer's threads what they may need: the held songs' bytes and the next item.
    void publishHeldSongs() {
        std::string uri;
        const std::shared_ptr<net::AudioDownload> next = held.next();
        if (next && !held.nextUrl().empty())
            uri = sourceUriOf(*next);
        std::lock_guard lock(sharedMutex);
        memorySources.clear();
        for (const auto& download : {held.current(), next}) {
            if (download)
                memorySources[memoryAudioAddress(*download)] = download;
        }
        nextSourceUri = uri;
        nextItemUrl = held.nextUrl();
    }

    // The current item starts once its audio has answered.
    void startCurrentIfReady() {
        const std::shared_ptr<net::AudioDownload> download = held.current();
        if (!awaitingAnswer || !download)
            return;
        if (download->state() == net::AudioDownload::State::Connecting)
            return;
        awaitingAnswer = false;
        const std::string uri = sourceUriOf(*download);
        if (uri.empty()) {
            // Failed before any sound: reported on the next look, like a stream's failure.
            failed = true;
            pollAfter(std::chrono::milliseconds(0));
            return;
        }
        g_object_set(playbin, "uri", uri.c_str(), nullptr);
        setState(wantPlaying ? GST_STATE_PLAYING : GST_STATE_PAUSED);
        pollWhileWaiting();
    }

    void handleAudioNews() {
        newsPending = false;
        held.update();
        publishHeldSongs();
        startCurrentIfReady();
    }

    // On the thread that makes the source: the current item's as the pipeline starts, the
    // next item's as it goes on to it. Nothing here waits.
    static void onSourceSetup(GstElement*, GstElement* source, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (isMemoryAudioSource(source)) {
            gchar* uri = gst_uri_handler_get_uri(GST_URI_HANDLER(source));
            std::shared_ptr<const net::AudioDownload> download;
            {
                std::lock_guard lock(self->sharedMutex);
                if (auto it = self->memorySources.find(uri ? uri : "");
                    it != self->memorySources.end())
                    download = it->second;
            }
            g_free(uri);
            setMemoryAudioSourceDownload(source, std::move(download));
            return;
        }
        // A song not held is streamed from the address its download's redirects ended at,
        // found by the network layer's rule (never from https to http). playbin's HTTP source
        // follows every redirect, https to http too, so for https it follows none: one it
        // still meets fails the item as a missing stream does.
        if (!hasProperty(source, "location") || !hasProperty(source, "automatic-redirect"))
            return;
        const std::string& authorityFile = self->certificateAuthorityFile;
        if (!authorityFile.empty() && hasProperty(source, "ssl-ca-file"))
            g_object_set(source, "ssl-ca-file", authorityFile.c_str(), nullptr);
        gchar* location = nullptr;
        g_object_get(source, "location", &location, nullptr);
        const bool secure = location && net::isSecureWebAddress(location);
        g_free(location);
        if (secure)
            g_object_set(source, "automatic-redirect", FALSE, nullptr);
    }

    // On a streaming thread, as the current item's data runs out: the next item, if one is
    // ready, follows it in the same pipeline without a gap.
    static void onAboutToFinish(GstElement* pipeline, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::string uri;
        {
            std::lock_guard lock(self->sharedMutex);
            if (self->nextSourceUri.empty() || self->switchTaken)
                return;
            uri = self->nextSourceUri;
            self->switchTaken = true;
            self->takenItemUrl = self->nextItemUrl;
        }
        g_object_set(pipeline, "uri", uri.c_str(), nullptr);
    }

    // The next item's stream has begun where the current one's ended: it is the current
    // item now.
    bool noteAdvance() {
        std::string url;
        {
            std::lock_guard lock(sharedMutex);
            if (!switchTaken)
                return false;
            switchTaken = false;
            url = takenItemUrl;
        }
        const gint64 before = lastPosition;
        held.advance();
        publishHeldSongs();
        itemUrl = url;
        restartItemState();
        positionBeforeSwitch = std::max<gint64>(before, 0);
        advancedPending = true;
        advancedUrl = url;
        soundingFromStart = true;
        return true;
    }

    gint64 queryDuration() const {
        if (knownDuration >= 0)
            return knownDuration;
        gint64 ns = -1;
        if (gst_element_query_duration(playbin, GST_FORMAT_TIME, &ns) && ns > 0)
            knownDuration = ns;
        return knownDuration;
    }

    // A playhead stands at the item's length only once the item has ended: a length that was
    // only estimated (from a stream's bit rate) and proves short must not end a song early.
    gint64 beforeTheEnd(gint64 position) const {
        const gint64 length = knownDuration;
        return length > 0 && position >= length ? length - 1 : position;
    }

    gint64 queryPosition() const {
        gint64 ns = -1;
        if (gst_element_query_position(playbin, GST_FORMAT_TIME, &ns) && ns >= 0) {
            if (positionBeforeSwitch >= 0 && ns >= positionBeforeSwitch)
                return lastPosition;  // still the previous item's
            positionBeforeSwitch = -1;
            lastPosition = ns;
        }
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

    // Notes what a message says; true when the player has something to do about it.
    bool note(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ERROR:
                failed = true;
                return true;
            case GST_MESSAGE_EOS:
                atEnd = true;
                return true;
            case GST_MESSAGE_DURATION_CHANGED:
                knownDuration = -1;
                return false;
            case GST_MESSAGE_APPLICATION:
                newsPending = newsPending || gst_message_has_name(message, kAudioNewsName);
                return newsPending;
            case GST_MESSAGE_STREAM_START:
                return noteAdvance();
            case GST_MESSAGE_STATE_CHANGED: {
                if (GST_MESSAGE_SRC(message) != GST_OBJECT(playbin))
                    return false;
                GstState now = GST_STATE_NULL;
                gst_message_parse_state_changed(message, nullptr, &now, nullptr);
                return now == GST_STATE_PLAYING;
            }
            default:
                return false;
        }
    }

    void readBus() {
        while (GstMessage* message = gst_bus_pop(bus)) {
            note(message);
            gst_message_unref(message);
        }
    }

    // When the next tick is due: just after the playhead crosses the next whole interval of
    // any registration.
    std::chrono::milliseconds untilNextTick(gint64 positionNs) const {
        gint64 soonest = -1;
        for (const auto& [id, observer] : observers) {
            const gint64 due = (positionNs / observer.intervalNs + 1) * observer.intervalNs;
            if (soonest < 0 || due < soonest)
                soonest = due;
        }
        if (soonest < 0)
            return kLongestPoll;
        const auto wait = std::chrono::milliseconds((soonest - positionNs) / 1'000'000) + kTickLate;
        return std::clamp(wait, kTickLate, kLongestPoll);
    }

    void poll() {
        if (!hasItem) {
            stopPolling();
            return;
        }
        readBus();
        if (newsPending)
            handleAudioNews();
        if (advancedPending) {
            advancedPending = false;
            if (itemAdvanced) {
                std::function<void(const std::string&)> handler = itemAdvanced;
                handler(advancedUrl);
            }
            // The owner may have replaced the item, paused, or ticks may be due.
            if (hasItem && pollTimer == 0)
                pollAfter(kStartingPoll);
            return;
        }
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
        if (!wantPlaying || currentState() != GST_STATE_PLAYING) {
            pollWhileWaiting();
            return;
        }
        const gint64 position = queryPosition();
        // An item gone on to without a gap sounds from its start on, though its playhead
        // stays at 0 for its first buffer.
        if (position < 0 || (position == 0 && !soundingFromStart)) {
            // A stream that plays but brings no sound is looked at less often after a while.
            pollAfter(++startingPolls < kStartingPolls ? kStartingPoll : kWaitingPoll);
            return;
        }
        started = true;
        fireObservers(beforeTheEnd(position), [position](Observer& observer) {
            const gint64 index = position / observer.intervalNs;
            if (index <= observer.lastIndex)
                return false;
            observer.lastIndex = index;
            return true;
        });
        // A tick may have dropped the item or paused the player.
        if (hasItem && wantPlaying && pollTimer == 0)
            pollAfter(untilNextTick(queryPosition()));
    }
};

GstMediaPlayer::GstMediaPlayer(std::shared_ptr<Scheduler> scheduler, std::string audioSink)
    : impl_(std::make_unique<Impl>(std::move(scheduler))) {
    // GStreamer starts on the thread too: reading its plugin registry takes as long as
    // laying out the window, which goes on meanwhile.
    impl_->preparing = std::thread(
        [impl = impl_.get(), audioSink = std::move(audioSink)] { impl->build(audioSink); });
    impl_->loadingStore = std::thread(Impl::loadStore);
}

GstMediaPlayer::~GstMediaPlayer() {
    // No download's news comes after this, so none reaches a bus that is gone; their threads,
    // woken by the cancel, end before the player does, unless the network keeps one.
    const std::shared_ptr<net::AudioDownload> downloads[] = {impl_->held.current(),
                                                             impl_->held.next()};
    impl_->held.clear();
    impl_->ready();
    impl_->preparing.join();
    impl_->loadingStore.join();
    impl_->stopPolling();
    if (impl_->playbin) {
        if (impl_->busWatch != 0)
            gst_bus_remove_watch(impl_->bus);
        gst_element_set_state(impl_->playbin, GST_STATE_NULL);
        gst_element_set_state(impl_->sink, GST_STATE_NULL);
        gst_object_unref(impl_->bus);
        gst_object_unref(impl_->playbin);
        gst_object_unref(impl_->sink);
    }
    for (const auto& download : downloads) {
        if (download)
            download->waitUntilFinished(timing::kSongDownloadsEnd);
    }
}

bool GstMediaPlayer::isUsable() const {
    impl_->ready();
    return impl_->playbin != nullptr;
}

bool GstMediaPlayer::replaceCurrentItem(const std::string& url) {
    impl_->ready();
    impl_->dropItem();
    if (!impl_->playbin || !net::isWebAddress(url) || !gst_uri_is_valid(url.c_str())) {
        impl_->held.dropCurrent();
        impl_->publishHeldSongs();
        return false;
    }
    impl_->hasItem = true;
    impl_->itemUrl = url;
    // Played from memory: held already when it was next, otherwise as it arrives, once its
    // audio answers.
    impl_->held.takeCurrent(url);
    impl_->publishHeldSongs();
    impl_->awaitingAnswer = true;
    impl_->startCurrentIfReady();
    if (impl_->awaitingAnswer)
        impl_->pollWhileWaiting();
    return true;
}

void GstMediaPlayer::removeCurrentItem() {
    impl_->ready();
    impl_->dropItem();
    impl_->held.dropCurrent();
    impl_->publishHeldSongs();
}

void GstMediaPlayer::setNextItem(const std::string& url) {
    impl_->ready();
    impl_->held.setNext(net::isWebAddress(url) && gst_uri_is_valid(url.c_str()) ? url
                                                                                : std::string());
    impl_->publishHeldSongs();
}

void GstMediaPlayer::setItemAdvancedHandler(std::function<void(const std::string&)> handler) {
    impl_->itemAdvanced = std::move(handler);
}

void GstMediaPlayer::setHoldingOptions(HoldingOptions options) {
    HeldSongs::Options held = impl_->held.options();
    held.budgetBytes = options.budgetBytes;
    held.fetchAhead = options.fetchAhead;
    impl_->held.setOptions(std::move(held));
}

std::vector<std::string> GstMediaPlayer::heldItems() const {
    std::vector<std::string> urls;
    for (const auto& download : {impl_->held.current(), impl_->held.next()}) {
        if (!download)
            continue;
        if (download->state() == net::AudioDownload::State::Complete)
            urls.push_back(download->url());
    }
    return urls;
}

bool GstMediaPlayer::hasCurrentItem() const {
    return impl_->hasItem;
}

void GstMediaPlayer::play() {
    impl_->wantPlaying = true;
    if (impl_->hasItem && !impl_->awaitingAnswer && !impl_->failed && !impl_->atEnd) {
        impl_->setState(GST_STATE_PLAYING);
        impl_->pollWhileWaiting();
    }
}

void GstMediaPlayer::pause() {
    impl_->wantPlaying = false;
    if (impl_->hasItem && !impl_->awaitingAnswer && !impl_->failed && !impl_->atEnd) {
        impl_->setState(GST_STATE_PAUSED);
        impl_->pollWhileWaiting();
    }
}

void GstMediaPlayer::setVolume(double volume) {
    impl_->volume = std::clamp(volume, 0.0, 1.0);
    impl_->ready();
    if (impl_->playbin)
        g_object_set(impl_->playbin, "volume", impl_->volume, nullptr);
}

double GstMediaPlayer::volume() const {
    return impl_->volume;
}

int GstMediaPlayer::status() const {
    if (!impl_->hasItem || impl_->awaitingAnswer || impl_->failed)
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
    return position >= 0 ? MediaTime{impl_->beforeTheEnd(position), kNanosecondsPerSecond}
                         : MediaTime{};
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
    // Its interval may be due sooner than the next look at the pipeline.
    if (impl_->hasItem && impl_->started && impl_->wantPlaying)
        impl_->pollAfter(std::chrono::milliseconds(0));
    return id;
}

void GstMediaPlayer::removeTimeObserver(TimeObserverId id) {
    impl_->observers.erase(id);
}

void GstMediaPlayer::setCertificateAuthorityFile(std::string path) {
    HeldSongs::Options held = impl_->held.options();
    held.certificateAuthorityFile = path;
    impl_->held.setOptions(std::move(held));
    impl_->certificateAuthorityFile = std::move(path);
}

void GstMediaPlayer::setItemFailedHandler(std::function<void()> handler) {
    impl_->itemFailed = std::move(handler);
}

}  // namespace lumo
