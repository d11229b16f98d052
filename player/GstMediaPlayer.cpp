#include "player/GstMediaPlayer.hpp"

#include <gst/gst.h>

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Timings.hpp"
#include "net/WebAddress.hpp"
#include "player/GstPipeline.hpp"
#include "player/GstPlayhead.hpp"
#include "player/HeldSongs.hpp"
#include "player/LoudnessAnalysis.hpp"
#include "player/OutputReopening.hpp"
#include "player/SourceHandover.hpp"
#include "player/TickObservers.hpp"

namespace lumo {

namespace {

constexpr int32_t kNanosecondsPerSecond = TickObservers::kNanosecondsPerSecond;
// The player looks at the pipeline when the bus says something happened (its watch, where
// GLib's main context runs) and when the next tick is due. Until the pipeline plays, a slow
// poll stands in for the watch under an event loop without GLib.
constexpr std::chrono::milliseconds kWaitingPoll{50};
constexpr std::chrono::milliseconds kPausedPoll{1000};
// Once the pipeline plays, its playhead moves within a few ms; it is looked at this often
// until it has.
constexpr std::chrono::milliseconds kStartingPoll{1};
constexpr int kStartingPolls = 100;
// Once the next item failed after it was handed over, the pipeline tells no end of the
// current one: its playhead, looked at this often, standing still this many times is its end.
constexpr std::chrono::milliseconds kEndingPoll{50};
constexpr int kStillPollsAtTheEnd = 3;

// The longest a state change waits for a streaming thread to finish an item's end: a few ms,
// however loaded the machine.
constexpr std::chrono::milliseconds kEndingLimit{5000};

// What a download's thread posts on the bus when one of the held songs' downloads moved on.
constexpr const char* kAudioNewsName = "lumo-audio-news";
// What an attempt to open the output again posts when it has ended.
constexpr const char* kOutputNewsName = "lumo-output-news";

bool isPlayable(const std::string& url) {
    return net::isWebAddress(url) && gst_uri_is_valid(url.c_str());
}

}  // namespace

struct GstMediaPlayer::Impl {
    Impl(std::shared_ptr<Scheduler> timers, std::string audioSink)
        : scheduler(std::move(timers)), pipeline(std::move(audioSink), [this](GstElement* playbin) {
              g_signal_connect(playbin, "source-setup", G_CALLBACK(SourceHandover::onSourceSetup),
                               &handover);
              g_signal_connect(playbin, "about-to-finish",
                               G_CALLBACK(SourceHandover::onAboutToFinish), &handover);
              g_signal_connect(playbin, "element-added", G_CALLBACK(SourceHandover::onElementAdded),
                               &handover);
          }) {}

    std::shared_ptr<Scheduler> scheduler;
    // Shared with GStreamer's threads, which set up sources and go on to the next item.
    SourceHandover handover;
    GstPipeline pipeline;
    GstElement* playbin = nullptr;  // the pipeline's, once it is built
    GstBus* bus = nullptr;
    // Set once playbin and bus are, for the downloads' threads; news that came before waits.
    std::atomic<bool> busReady{false};
    std::atomic<bool> newsBeforeBus{false};

    bool hasItem = false;
    double volume = 1.0;       // playbin's software volume, kept across items
    bool wantPlaying = false;  // play() came after the last pause()
    bool failed = false;
    bool refused = false;  // the failure was the address's refusal
    bool atEnd = false;
    bool nextFailed = false;  // the next item failed after it was handed over
    bool faulted = false;     // the pipeline told an error since the item was made
    int stillPolls = 0;       // looks since the playhead last moved, once the next item failed
    int64_t stillAt = -1;     // where it stood then
    bool started = false;     // the current item's playhead has moved
    bool soundingFromStart = false;  // the current item followed the one before without a gap
    int startingPolls = 0;           // looks at a playing pipeline whose playhead has not moved yet
    gint64 startAt = -1;             // where the item starts once it can be sought, in ns
    GstPlayhead playhead;

    TimerId pollTimer = 0;  // the one pending look at the pipeline, single-shot
    guint busWatch = 0;

    TickObservers observers;
    std::function<void()> itemFailed;
    std::function<void(const std::string&)> itemAdvanced;

    // The songs' audio, held in memory; its downloads say when they move on.
    HeldSongs held{scheduler, [this] { postAudioNews(); }};
    bool awaitingAnswer = false;  // the current item waits for its audio's first answer
    bool newsPending = false;     // a download moved on; looked at once the bus is read
    // The address of the next item, once its sound has started; its owner hears of it next.
    std::optional<std::string> advanced;

    // The loudness of the held songs, by download, measured once each has arrived whole.
    std::map<std::uint64_t, std::unique_ptr<LoudnessAnalysis>> loudness;
    bool levelling = true;     // each song played at the gain that brings it to one loudness
    bool streamBegun = false;  // the current item's stream has reached the output
    // The output, opened again after it failed under the item; meanwhile the item waits.
    OutputReopening reopening{scheduler, [this] { postNews(kOutputNewsName); }};
    bool outputFailed = false;       // an error came from the output
    bool outputNewsPending = false;  // an attempt to open it again has ended
    std::function<void()> outputChanged;

    void ready() {
        if (!pipeline.waitUntilBuilt())
            return;
        playbin = pipeline.playbin();
        bus = pipeline.bus();
        if (bus)
            busWatch = gst_bus_add_watch(bus, onBusMessage, this);
        busReady = true;
        if (newsBeforeBus.exchange(false))
            postAudioNews();
    }

    void setState(GstState state) {
        if (!playbin)
            return;
        if (state > GST_STATE_READY) {
            gst_element_set_state(playbin, state);
            return;
        }
        // Down to READY first: from then on no item's end starts playbin's switch; one under
        // way is let finish before playbin is touched again.
        handover.holdBack();
        gst_element_set_state(playbin, GST_STATE_READY);
        handover.waitUntilNoneEnding(kEndingLimit);
        if (state == GST_STATE_NULL)
            gst_element_set_state(playbin, GST_STATE_NULL);
        handover.letGo();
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
        const bool wasLost = reopening.isLost();
        reopening.stop();
        outputFailed = false;
        if (wasLost)
            tellOutput();
        // After an error playbin may start again the item that failed, whatever address it
        // is given next: only a pipeline taken down forgets it.
        setState(faulted ? GST_STATE_NULL : GST_STATE_READY);
        faulted = false;
        if (bus) {
            gst_bus_set_flushing(bus, TRUE);
            gst_bus_set_flushing(bus, FALSE);
        }
        hasItem = false;
        awaitingAnswer = false;
        advanced.reset();
        handover.forgetAdvance();
        restartItemState();
    }

    // What is known of the current item's playback, forgotten for a new one.
    void restartItemState() {
        streamBegun = false;
        soundingFromStart = false;
        failed = false;
        refused = false;
        atEnd = false;
        nextFailed = false;
        stillPolls = 0;
        stillAt = -1;
        started = false;
        startingPolls = 0;
        startAt = -1;
        playhead.restart();
        observers.restart();
    }

    // ---- The held songs: the current item's source and the next item ----

    // On a download's thread; never after the download was cancelled, and every download is
    // cancelled before the pipeline goes.
    void postAudioNews() { postNews(kAudioNewsName); }

    void postNews(const char* name) {
        // A download asked for before the pipeline was built tells its news once it is.
        if (!busReady) {
            newsBeforeBus = true;
            if (!busReady)
                return;
        }
        if (bus)
            gst_bus_post(bus, gst_message_new_application(GST_OBJECT(playbin),
                                                          gst_structure_new_empty(name)));
    }

    void tellOutput() {
        if (outputChanged) {
            std::function<void()> handler = outputChanged;
            handler();
        }
    }

    bool fromOutput(GstMessage* message) const {
        GstElement* sink = pipeline.sink();
        return sink && (GST_MESSAGE_SRC(message) == GST_OBJECT(sink) ||
                        gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(sink)));
    }

    // The song is not passed over: it waits where it stood until the output is back.
    void outputLost() {
        stopPolling();
        reopening.begin(playbin, playhead.lastPosition(), pipeline.outputNeedsSoundServer());
        tellOutput();
    }

    // Tells GStreamer's threads what they may need: the held songs' bytes and the next item.
    void publishHeldSongs() { handover.publish(held); }

    // The current item starts once its audio has answered.
    void startCurrentIfReady() {
        const std::shared_ptr<net::AudioDownload> download = held.current();
        if (!awaitingAnswer || !download)
            return;
        if (download->state() == net::AudioDownload::State::Connecting)
            return;
        awaitingAnswer = false;
        const std::string uri = SourceHandover::sourceUriOf(*download);
        if (uri.empty()) {
            // Failed before any sound: reported on the next look, like a stream's failure.
            failed = true;
            refused = download->status() == 403 || download->status() == 410;
            pollAfter(std::chrono::milliseconds(0));
            return;
        }
        g_object_set(playbin, "uri", uri.c_str(), nullptr);
        setState(wantPlaying ? GST_STATE_PLAYING : GST_STATE_PAUSED);
        pollWhileWaiting();
    }

    // A pipeline can be sought once it has prerolled.
    void seekWhenReady() {
        if (startAt < 0 || awaitingAnswer || failed || currentState() < GST_STATE_PAUSED)
            return;
        const gint64 to = std::exchange(startAt, -1);
        gst_element_seek_simple(
            playbin, GST_FORMAT_TIME,
            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), to);
        playhead.restart();
    }

    void handleAudioNews() {
        newsPending = false;
        held.update();
        publishHeldSongs();
        measureHeldSongs();
        startCurrentIfReady();
    }

    // ---- Loudness: measured for each held song, applied where its stream begins ----

    // Measures each held song once it has arrived whole; forgets songs no longer held.
    void measureHeldSongs() {
        std::map<std::uint64_t, std::unique_ptr<LoudnessAnalysis>> kept;
        for (const auto& download : {held.current(), held.next()}) {
            if (!download)
                continue;
            auto it = loudness.find(download->id());
            if (it != loudness.end())
                kept.emplace(download->id(), std::move(it->second));
            else if (download->state() == net::AudioDownload::State::Complete)
                kept.emplace(download->id(), std::make_unique<LoudnessAnalysis>(
                                                 download, [this] { postAudioNews(); }));
        }
        loudness.swap(kept);
        publishGain();
    }

    // The gain a song plays at: unknown while its loudness is, and then the songs' before
    // goes on.
    std::optional<double> gainOf(const std::shared_ptr<net::AudioDownload>& download) const {
        if (!levelling)
            return 1.0;
        if (!download)
            return std::nullopt;
        const auto it = loudness.find(download->id());
        if (it == loudness.end())
            return std::nullopt;
        const std::optional<LoudnessAnalysis::Loudness> measured = it->second->loudness();
        if (!measured)
            return std::nullopt;
        return LoudnessAnalysis::levellingGain(*measured);
    }

    // Tells the output the gain of the stream it begins next: the current item's until its
    // stream has begun, the next item's from then on; never a change within a song.
    void publishGain() {
        GstOutputBin* output = pipeline.output();
        if (!output)
            return;
        if (!hasItem) {
            output->setGainOfNextStream(std::nullopt);
            return;
        }
        output->setGainOfNextStream(streamBegun ? gainOf(held.next()) : gainOf(held.current()));
    }

    // The next item's stream has begun where the current one's ended: it is the current
    // item now.
    bool noteAdvance() {
        const std::optional<std::string> taken = handover.takeAdvance();
        if (!taken)
            return false;
        held.advance();
        publishHeldSongs();
        // The playhead may tell the previous item's place for a moment yet.
        const int64_t previousPosition = playhead.lastPosition();
        restartItemState();
        playhead.switched(previousPosition);
        advanced = taken;
        soundingFromStart = true;
        return true;
    }

    // Notes what a message says; true when the player has something to do about it.
    bool note(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ERROR:
                faulted = true;
                // While the output is opened again, its attempts' errors are its own.
                if (reopening.isLost())
                    return false;
                if (fromOutput(message)) {
                    outputFailed = true;
                    return true;
                }
                // The next item's fault, once it was handed over, leaves the current one to
                // play out; made current later, it fails on its own.
                if (handover.advancePending()) {
                    nextFailed = true;
                    return true;
                }
                failed = true;
                return true;
            case GST_MESSAGE_EOS:
                atEnd = true;
                return true;
            case GST_MESSAGE_DURATION_CHANGED:
                playhead.forgetDuration();
                return false;
            case GST_MESSAGE_APPLICATION:
                newsPending = newsPending || gst_message_has_name(message, kAudioNewsName);
                outputNewsPending =
                    outputNewsPending || gst_message_has_name(message, kOutputNewsName);
                return newsPending || outputNewsPending;
            case GST_MESSAGE_STREAM_START: {
                const bool advancedNow = noteAdvance();
                streamBegun = true;
                measureHeldSongs();
                return advancedNow;
            }
            case GST_MESSAGE_STATE_CHANGED: {
                if (GST_MESSAGE_SRC(message) != GST_OBJECT(playbin))
                    return false;
                GstState now = GST_STATE_NULL;
                gst_message_parse_state_changed(message, nullptr, &now, nullptr);
                return now == GST_STATE_PLAYING || (now == GST_STATE_PAUSED && startAt >= 0);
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

    void poll() {
        if (!hasItem) {
            stopPolling();
            return;
        }
        readBus();
        if (newsPending)
            handleAudioNews();
        seekWhenReady();
        if (advanced) {
            const std::string url = *std::exchange(advanced, std::nullopt);
            if (itemAdvanced) {
                std::function<void(const std::string&)> handler = itemAdvanced;
                handler(url);
            }
            // The owner may have replaced the item, paused, or ticks may be due.
            if (hasItem && pollTimer == 0)
                pollAfter(kStartingPoll);
            return;
        }
        if (std::exchange(outputNewsPending, false) && reopening.takeNews()) {
            tellOutput();
            if (wantPlaying)
                setState(GST_STATE_PLAYING);
        }
        if (reopening.isLost()) {
            stopPolling();
            return;
        }
        if (std::exchange(outputFailed, false) && !failed) {
            outputLost();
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
            observers.fireAll(playhead.ended(playbin));
            return;
        }
        if (!wantPlaying || currentState() != GST_STATE_PLAYING) {
            pollWhileWaiting();
            return;
        }
        const gint64 position = playhead.position(playbin);
        // An item gone on to without a gap sounds from its start on, though its playhead
        // stays at 0 for its first buffer.
        if (position < 0 || (position == 0 && !soundingFromStart)) {
            // A stream that plays but brings no sound is looked at less often after a while.
            pollAfter(++startingPolls < kStartingPolls ? kStartingPoll : kWaitingPoll);
            return;
        }
        started = true;
        if (nextFailed && reachedTheEnd(position)) {
            atEnd = true;
            stopPolling();
            observers.fireAll(playhead.ended(playbin));
            return;
        }
        observers.fireDue(position, playhead.beforeTheEnd(position));
        // A tick may have dropped the item or paused the player.
        if (hasItem && wantPlaying && pollTimer == 0) {
            const auto untilTick = observers.untilNextTick(playhead.position(playbin));
            pollAfter(nextFailed ? std::min(untilTick, kEndingPoll) : untilTick);
        }
    }

    // With the next item failed, the current one has ended once its playhead stands at its
    // length or stands still.
    bool reachedTheEnd(int64_t position) {
        const int64_t length = playhead.duration(playbin);
        stillPolls = position == stillAt ? stillPolls + 1 : 0;
        stillAt = position;
        return (length > 0 && position >= length) || stillPolls >= kStillPollsAtTheEnd;
    }
};

GstMediaPlayer::GstMediaPlayer(std::shared_ptr<Scheduler> scheduler, std::string audioSink)
    : impl_(std::make_unique<Impl>(std::move(scheduler), std::move(audioSink))) {}

GstMediaPlayer::~GstMediaPlayer() {
    // No download's news comes after this, so none reaches a bus that is gone; their threads,
    // woken by the cancel, end before the player does, unless the network keeps one.
    // No measurement's news either.
    impl_->loudness.clear();
    const std::shared_ptr<net::AudioDownload> downloads[] = {impl_->held.current(),
                                                             impl_->held.next()};
    impl_->held.clear();
    impl_->ready();
    impl_->reopening.stop();
    impl_->stopPolling();
    if (impl_->busWatch != 0)
        gst_bus_remove_watch(impl_->bus);
    impl_->setState(GST_STATE_NULL);
    impl_->pipeline.close();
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
    if (!impl_->playbin || !isPlayable(url)) {
        impl_->held.dropCurrent();
        impl_->publishHeldSongs();
        return false;
    }
    impl_->hasItem = true;
    // Played from memory: held already when it was next, otherwise as it arrives, once its
    // audio answers.
    impl_->held.takeCurrent(url);
    impl_->publishHeldSongs();
    impl_->measureHeldSongs();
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
    impl_->measureHeldSongs();
}

void GstMediaPlayer::setNextItem(const std::string& url) {
    // Named before the pipeline is built, as the start's first song is, the audio is asked
    // for at once, and the rest waits for the first item.
    if (!impl_->busReady && !impl_->pipeline.isBuilt()) {
        impl_->held.setNext(isPlayable(url) ? url : std::string());
        return;
    }
    impl_->ready();
    impl_->held.setNext(isPlayable(url) ? url : std::string());
    impl_->publishHeldSongs();
    impl_->measureHeldSongs();
}

void GstMediaPlayer::setLoudnessLevelling(bool on) {
    impl_->levelling = on;
    impl_->ready();
    impl_->publishGain();
}

bool GstMediaPlayer::loudnessLevelling() const {
    return impl_->levelling;
}

double GstMediaPlayer::outputGain() const {
    impl_->ready();
    GstOutputBin* output = impl_->pipeline.output();
    return output ? output->gain() : 1.0;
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

std::string GstMediaPlayer::soundingUrl() {
    if (!impl_->hasItem)
        return {};
    // A move to the next item is read off the bus now; the poll tells the handler later.
    impl_->readBus();
    const std::shared_ptr<net::AudioDownload> current = impl_->held.current();
    return current ? current->url() : std::string();
}

bool GstMediaPlayer::hasCurrentItem() const {
    return impl_->hasItem;
}

void GstMediaPlayer::play() {
    impl_->wantPlaying = true;
    if (impl_->hasItem && !impl_->awaitingAnswer && !impl_->failed && !impl_->atEnd &&
        !impl_->reopening.isLost()) {
        impl_->setState(GST_STATE_PLAYING);
        impl_->pollWhileWaiting();
    }
}

void GstMediaPlayer::pause() {
    impl_->wantPlaying = false;
    if (impl_->hasItem && !impl_->awaitingAnswer && !impl_->failed && !impl_->atEnd &&
        !impl_->reopening.isLost()) {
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

void GstMediaPlayer::seek(MediaTime time) {
    if (!impl_->hasItem || !time.isKnown() || time.value < 0)
        return;
    impl_->startAt = time.value / time.timescale * kNanosecondsPerSecond +
                     time.value % time.timescale * kNanosecondsPerSecond / time.timescale;
    impl_->seekWhenReady();
    if (impl_->startAt >= 0)
        impl_->pollWhileWaiting();
}

MediaTime GstMediaPlayer::currentTime() const {
    if (!impl_->hasItem)
        return {};
    if (impl_->atEnd) {
        const gint64 length = impl_->playhead.duration(impl_->playbin);
        return length >= 0 ? MediaTime{length, kNanosecondsPerSecond} : MediaTime{};
    }
    const gint64 position =
        impl_->failed ? impl_->playhead.lastPosition() : impl_->playhead.position(impl_->playbin);
    return position >= 0 ? MediaTime{impl_->playhead.beforeTheEnd(position), kNanosecondsPerSecond}
                         : MediaTime{};
}

MediaTime GstMediaPlayer::currentItemDuration() const {
    if (!impl_->hasItem)
        return {};
    const gint64 length =
        impl_->failed ? impl_->playhead.knownDuration() : impl_->playhead.duration(impl_->playbin);
    return length >= 0 ? MediaTime{length, kNanosecondsPerSecond} : MediaTime{};
}

TimeObserverId GstMediaPlayer::addPeriodicTimeObserver(MediaTime interval,
                                                       std::function<void(MediaTime)> tick) {
    gint64 intervalNs = kNanosecondsPerSecond;
    if (interval.timescale > 0 && interval.value > 0)
        intervalNs = std::max<gint64>(1, static_cast<gint64>(gst_util_uint64_scale(
                                             static_cast<guint64>(interval.value), GST_SECOND,
                                             static_cast<guint64>(interval.timescale))));
    // A registration made while an item plays ticks from the next whole interval on.
    const TimeObserverId id = impl_->observers.add(
        intervalNs, std::move(tick), impl_->started ? impl_->playhead.lastPosition() : -1);
    // Its interval may be due sooner than the next look at the pipeline.
    if (impl_->hasItem && impl_->started && impl_->wantPlaying)
        impl_->pollAfter(std::chrono::milliseconds(0));
    return id;
}

void GstMediaPlayer::removeTimeObserver(TimeObserverId id) {
    impl_->observers.remove(id);
}

void GstMediaPlayer::setCertificateAuthorityFile(std::string path) {
    HeldSongs::Options held = impl_->held.options();
    held.certificateAuthorityFile = path;
    impl_->held.setOptions(std::move(held));
    impl_->handover.setCertificateAuthorityFile(std::move(path));
}

void GstMediaPlayer::restartTransfers() {
    impl_->ready();
    // The current item's audio, when it has not answered yet, is asked again.
    if (impl_->hasItem && impl_->awaitingAnswer && impl_->held.current()) {
        const std::string url = impl_->held.current()->url();
        impl_->held.dropCurrent();
        impl_->held.takeCurrent(url);
    }
    impl_->held.restartNext();
    impl_->publishHeldSongs();
}

bool GstMediaPlayer::hasOutput() const {
    return !impl_->reopening.isLost();
}

void GstMediaPlayer::setOutputChangedHandler(std::function<void()> handler) {
    impl_->outputChanged = std::move(handler);
}

bool GstMediaPlayer::currentItemRefused() const {
    return impl_->failed && impl_->refused;
}

void GstMediaPlayer::setItemFailedHandler(std::function<void()> handler) {
    impl_->itemFailed = std::move(handler);
}

}  // namespace lumo
