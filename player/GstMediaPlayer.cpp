#include "player/GstMediaPlayer.hpp"

#include <gst/gst.h>

#include <atomic>
#include <cmath>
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
// What the output posts when the current item's first sound reaches it while it plays.
constexpr const char* kFirstSoundName = "lumo-first-sound";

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

    // Where the current item is in its life.
    enum class Item {
        none,           // no current item: nothing plays
        awaitingAudio,  // made; its audio has not answered yet, so the pipeline has not got it
        starting,       // given to the pipeline; its playhead has not moved yet
        following,      // gone on to without a gap: it sounds from its start, though its
                        // playhead stays at 0 for its first buffer
        sounding,       // its playhead has moved
        ended,          // played to its end
        failed,         // for good: its audio could not be fetched or decoded
    };
    Item item = Item::none;
    bool wantPlaying = false;  // play() came after the last pause(); kept across items
    double volume = 1.0;       // playbin's software volume, kept across items
    bool refused = false;      // the failure was the address's refusal
    bool nextFailed = false;   // the next item failed after it was handed over
    bool faulted = false;      // the pipeline told an error since the item was made
    int stillPolls = 0;        // looks since the playhead last moved, once the next item failed
    int64_t stillAt = -1;      // where it stood then
    // Set while the current item has not sounded yet: the output's next buffer while it plays
    // tells it, once. Read on the streaming thread.
    std::atomic<bool> awaitingFirstSound{false};
    bool firstSoundTold = false;  // since the item was given to the pipeline
    gint64 startAt = -1;          // where the item starts once it can be sought, in ns
    GstPlayhead playhead;

    TimerId pollTimer = 0;  // the one pending look at the pipeline, single-shot
    bool polling = false;   // a look is under way; the owner's handlers run inside it
    guint busWatch = 0;

    TickObservers observers;
    std::function<void()> itemFailed;
    std::function<void(const std::string&)> itemAdvanced;

    // The songs' audio, held in memory; its downloads say when they move on.
    HeldSongs held{scheduler, [this] { postAudioNews(); }};
    bool newsPending = false;  // a download moved on; looked at once the bus is read
    // The address of the next item, once its sound has started; its owner hears of it next.
    std::optional<std::string> advanced;

    // The loudness of the held songs, by download, measured once each has arrived whole.
    std::map<std::uint64_t, std::unique_ptr<LoudnessAnalysis>> loudness;
    // The first stretch of a song that starts with no songs before it to take its gain from.
    std::unique_ptr<LoudnessAnalysis> firstStretch;
    bool levelling = true;  // each song played at the gain that brings it to one loudness
    // The gain of the songs last played levelled, until a song of this run has taken one.
    std::optional<double> gainOfLastSongs;
    bool streamBegun = false;  // the current item's stream has reached the output
    // The output, opened again after it failed under the item; meanwhile the item waits.
    // Its attempts take the pipeline down on their own thread, while the main thread leaves
    // it alone.
    OutputReopening reopening{scheduler, [this] { postNews(kOutputNewsName); },
                              [this] { setState(GST_STATE_NULL); }};
    bool outputFailed = false;       // an error came from the output
    bool outputNewsPending = false;  // an attempt to open it again has ended
    std::function<void()> outputChanged;

    void ready() {
        if (!pipeline.waitUntilBuilt())
            return;
        playbin = pipeline.playbin();
        bus = pipeline.bus();
        if (bus)
            // Ahead of the window's events: a song goes on to PLAYING from here once prerolled.
            busWatch = gst_bus_add_watch_full(bus, G_PRIORITY_HIGH, onBusMessage, this, nullptr);
        if (GstElement* sink = pipeline.sink()) {
            if (GstPad* input = gst_element_get_static_pad(sink, "sink")) {
                gst_pad_add_probe(input, GST_PAD_PROBE_TYPE_BUFFER, onOutputBuffer, this, nullptr);
                gst_object_unref(input);
            }
        }
        busReady = true;
        if (newsBeforeBus.exchange(false))
            postAudioNews();
    }

    // On a streaming thread. A buffer that reaches the output while it is paused waits there
    // (the pipeline's preroll); one that reaches it while it plays is heard.
    static GstPadProbeReturn onOutputBuffer(GstPad* pad, GstPadProbeInfo*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!self->awaitingFirstSound.load())
            return GST_PAD_PROBE_OK;
        GstObject* sink = gst_pad_get_parent(pad);
        bool playing = false;
        if (sink) {
            GST_OBJECT_LOCK(sink);
            playing = GST_STATE(sink) == GST_STATE_PLAYING;
            GST_OBJECT_UNLOCK(sink);
            gst_object_unref(sink);
        }
        if (playing && self->awaitingFirstSound.exchange(false))
            self->postNews(kFirstSoundName);
        return GST_PAD_PROBE_OK;
    }

    void setState(GstState state) {
        if (!playbin)
            return;
        if (state > GST_STATE_READY) {
            gst_element_set_state(playbin, state);
            return;
        }
        // Down to READY first: from then on no item's end starts playbin's switch; one under
        // way is let finish before playbin is touched again. No stream may wait at the output
        // for its gain meanwhile.
        if (GstOutputBin* output = pipeline.output())
            output->cancelHold();
        handover.holdBack();
        gst_element_set_state(playbin, GST_STATE_READY);
        handover.waitUntilNoneEnding(kEndingLimit);
        if (state == GST_STATE_NULL)
            gst_element_set_state(playbin, GST_STATE_NULL);
        handover.letGo();
    }

    bool hasItem() const { return item != Item::none; }
    // In the pipeline, to be played or paused.
    bool isLive() const {
        return item == Item::starting || item == Item::following || item == Item::sounding;
    }

    GstState currentState() const {
        GstState current = GST_STATE_NULL;
        GstState pending = GST_STATE_VOID_PENDING;
        gst_element_get_state(playbin, &current, &pending, 0);
        return current;
    }

    // The looks go on while the main thread waits for a request, so that the owner hears of
    // the time, an item gone on to and a failure as they come. A wait that one of the owner's
    // handlers started runs inside a look: the pipeline is looked at again after it.
    void pollAfter(std::chrono::milliseconds delay) {
        stopPolling();
        pollTimer = scheduler->startTimerDuringWaits(delay, false, [this] {
            pollTimer = 0;
            if (polling) {
                pollAfter(kWaitingPoll);
                return;
            }
            polling = true;
            poll();
            polling = false;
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

    // The bus's watch may run inside a wait of the main thread (a request to the service), or
    // inside one of the owner's handlers: it only notes the message and leaves the work to the
    // next look.
    // A download's news is the pipeline's own business, never its owner's: it is acted on
    // at once, also inside such a wait, so that a song starts as soon as its audio answers.
    static gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!self->note(message))
            return G_SOURCE_CONTINUE;
        if (self->newsPending)
            self->handleAudioNews();
        // So is an item's start once its pipeline has prerolled.
        self->playOncePrerolled();
        if (self->hasItem())
            self->pollAfter(std::chrono::milliseconds(0));
        return G_SOURCE_CONTINUE;
    }

    // playbin asked for another state while it is still on its way to the one before may
    // never get there: it then waits for a preroll that has been and gone, and the song never
    // sounds. So an item starts in PAUSED, and the wish to play waits until playbin has got
    // where it was going.
    bool isChangingState() const {
        GstState current = GST_STATE_NULL;
        GstState pending = GST_STATE_VOID_PENDING;
        return gst_element_get_state(playbin, &current, &pending, 0) == GST_STATE_CHANGE_ASYNC;
    }

    void playOncePrerolled() {
        if (!isLive() || !wantPlaying || reopening.isLost() || isChangingState())
            return;
        if (currentState() == GST_STATE_PAUSED)
            setState(GST_STATE_PLAYING);
    }

    // Drops the current item and every message it left on the bus.
    void dropItem() {
        stopPolling();
        const bool wasLost = reopening.isLost();
        reopening.stop();
        outputFailed = false;
        if (wasLost)
            tellOutput();
        awaitingFirstSound = false;
        // After an error playbin may start again the item that failed, whatever address it
        // is given next: only a pipeline taken down forgets it.
        setState(faulted ? GST_STATE_NULL : GST_STATE_READY);
        faulted = false;
        if (bus) {
            gst_bus_set_flushing(bus, TRUE);
            gst_bus_set_flushing(bus, FALSE);
        }
        item = Item::none;
        firstStretch.reset();
        advanced.reset();
        handover.forgetAdvance();
        restartItemState();
    }

    // What is known of the current item's playback, forgotten for a new one.
    void restartItemState() {
        streamBegun = false;
        refused = false;
        nextFailed = false;
        stillPolls = 0;
        stillAt = -1;
        awaitingFirstSound = false;
        firstSoundTold = false;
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
        if (item != Item::awaitingAudio || !download)
            return;
        if (download->state() == net::AudioDownload::State::Connecting)
            return;
        const std::string uri = SourceHandover::sourceUriOf(*download);
        if (uri.empty()) {
            // Failed before any sound: reported on the next look, like a stream's failure.
            item = Item::failed;
            refused = download->status() == 403 || download->status() == 410;
            pollAfter(std::chrono::milliseconds(0));
            return;
        }
        item = Item::starting;
        awaitingFirstSound = true;
        holdForFirstGain(download);
        g_object_set(playbin, "uri", uri.c_str(), nullptr);
        setState(GST_STATE_PAUSED);
        playOncePrerolled();
        pollWhileWaiting();
    }

    // A pipeline can be sought once it has prerolled.
    void seekWhenReady() {
        if (startAt < 0 || item == Item::awaitingAudio || item == Item::failed ||
            currentState() < GST_STATE_PAUSED)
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
    // stream has begun, the next item's from then on; never a change within a song. A current
    // item held before its first sample goes on once its gain is known.
    void publishGain() {
        GstOutputBin* output = pipeline.output();
        if (!output)
            return;
        if (!hasItem()) {
            output->setGainOfNextStream(std::nullopt);
            return;
        }
        const std::optional<double> current = gainOf(held.current());
        output->setGainOfNextStream(streamBegun ? gainOf(held.next()) : current);
        if (current)
            output->releaseHeldStream(current);
        else if (const auto estimate = firstStretch ? firstStretch->loudness() : std::nullopt)
            output->releaseHeldStream(LoudnessAnalysis::levellingGain(*estimate));
    }

    // A song that starts while its loudness is unknown plays at the gain of the songs before
    // it; the first of a run has none, so its first stretch is measured as it arrives, beside
    // the pipeline's own start, and its first sample waits for that, briefly; then it plays
    // at the last run's.
    void holdForFirstGain(const std::shared_ptr<net::AudioDownload>& download) {
        GstOutputBin* output = pipeline.output();
        if (!output || !levelling || output->hasGain() || gainOf(download))
            return;
        output->holdNextStream(timing::kFirstGainWait, gainOfLastSongs);
        firstStretch = std::make_unique<LoudnessAnalysis>(
            download, [this] { postAudioNews(); }, timing::kFirstGainStretch);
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
        item = Item::following;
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
                if (hasItem())
                    item = Item::failed;
                return true;
            case GST_MESSAGE_EOS:
                if (isLive())
                    item = Item::ended;
                return true;
            case GST_MESSAGE_DURATION_CHANGED:
                playhead.forgetDuration();
                return false;
            case GST_MESSAGE_APPLICATION:
                newsPending = newsPending || gst_message_has_name(message, kAudioNewsName);
                outputNewsPending =
                    outputNewsPending || gst_message_has_name(message, kOutputNewsName);
                if (gst_message_has_name(message, kFirstSoundName) && item == Item::starting) {
                    firstSoundTold = true;
                    return true;
                }
                return newsPending || outputNewsPending;
            case GST_MESSAGE_STREAM_START: {
                const bool advancedNow = noteAdvance();
                streamBegun = true;
                measureHeldSongs();
                return advancedNow;
            }
            case GST_MESSAGE_ASYNC_DONE:
                return GST_MESSAGE_SRC(message) == GST_OBJECT(playbin);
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
        if (!hasItem()) {
            stopPolling();
            return;
        }
        readBus();
        if (newsPending)
            handleAudioNews();
        seekWhenReady();
        playOncePrerolled();
        if (advanced) {
            const std::string url = *std::exchange(advanced, std::nullopt);
            if (itemAdvanced) {
                std::function<void(const std::string&)> handler = itemAdvanced;
                handler(url);
            }
            // The owner may have replaced the item, paused, or ticks may be due.
            if (hasItem() && pollTimer == 0)
                pollAfter(std::chrono::milliseconds(0));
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
        if (std::exchange(outputFailed, false) && item != Item::failed) {
            outputLost();
            return;
        }
        if (item == Item::failed) {
            stopPolling();
            setState(GST_STATE_READY);
            if (itemFailed) {
                std::function<void()> handler = itemFailed;
                handler();
            }
            return;
        }
        if (item == Item::ended) {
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
        // stays at 0 for its first buffer; another once the output says so or its playhead
        // has moved.
        if (position < 0 || (position == 0 && item == Item::starting && !firstSoundTold)) {
            pollWhileWaiting();
            return;
        }
        if (isLive())
            item = Item::sounding;
        if (nextFailed && reachedTheEnd(position)) {
            item = Item::ended;
            stopPolling();
            observers.fireAll(playhead.ended(playbin));
            return;
        }
        observers.fireDue(position, playhead.beforeTheEnd(position));
        // A tick may have dropped the item or paused the player.
        if (hasItem() && wantPlaying && pollTimer == 0) {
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
    impl_->firstStretch.reset();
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
    impl_->item = Impl::Item::awaitingAudio;
    // Played from memory: held already when it was next, otherwise as it arrives, once its
    // audio answers.
    impl_->held.takeCurrent(url);
    impl_->publishHeldSongs();
    impl_->measureHeldSongs();
    impl_->startCurrentIfReady();
    if (impl_->item == Impl::Item::awaitingAudio)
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
    impl_->ready();
    if (!on)
        impl_->gainOfLastSongs = gainOfLastSongs();
    impl_->levelling = on;
    impl_->publishGain();
}

bool GstMediaPlayer::loudnessLevelling() const {
    return impl_->levelling;
}

void GstMediaPlayer::setGainOfLastSongs(std::optional<double> gain) {
    if (gain && !(std::isfinite(*gain) && *gain > 0))
        gain.reset();
    impl_->gainOfLastSongs = gain;
}

std::optional<double> GstMediaPlayer::gainOfLastSongs() const {
    impl_->ready();
    GstOutputBin* output = impl_->pipeline.output();
    if (impl_->levelling && output && output->hasGain())
        return output->gain();
    return impl_->gainOfLastSongs;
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
    if (!impl_->hasItem())
        return {};
    // A move to the next item is read off the bus now; the poll tells the handler later.
    impl_->readBus();
    const std::shared_ptr<net::AudioDownload> current = impl_->held.current();
    return current ? current->url() : std::string();
}

bool GstMediaPlayer::hasCurrentItem() const {
    return impl_->hasItem();
}

void GstMediaPlayer::play() {
    impl_->wantPlaying = true;
    if (impl_->isLive() && !impl_->reopening.isLost()) {
        if (!impl_->isChangingState())
            impl_->setState(GST_STATE_PLAYING);
        impl_->pollWhileWaiting();
    }
}

void GstMediaPlayer::pause() {
    impl_->wantPlaying = false;
    if (impl_->isLive() && !impl_->reopening.isLost()) {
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
    using Item = Impl::Item;
    if (impl_->item == Item::none || impl_->item == Item::awaitingAudio ||
        impl_->item == Item::failed)
        return MediaPlayerStatusUnknown;
    return impl_->currentState() >= GST_STATE_PAUSED ? MediaPlayerStatusReadyToPlay
                                                     : MediaPlayerStatusUnknown;
}

void GstMediaPlayer::seek(MediaTime time) {
    if (!impl_->hasItem() || !time.isKnown() || time.value < 0)
        return;
    impl_->startAt = time.value / time.timescale * kNanosecondsPerSecond +
                     time.value % time.timescale * kNanosecondsPerSecond / time.timescale;
    impl_->seekWhenReady();
    if (impl_->startAt >= 0)
        impl_->pollWhileWaiting();
}

MediaTime GstMediaPlayer::currentTime() const {
    if (!impl_->hasItem())
        return {};
    if (impl_->item == Impl::Item::ended) {
        const gint64 length = impl_->playhead.duration(impl_->playbin);
        return length >= 0 ? MediaTime{length, kNanosecondsPerSecond} : MediaTime{};
    }
    const gint64 position = impl_->item == Impl::Item::failed
                                ? impl_->playhead.lastPosition()
                                : impl_->playhead.position(impl_->playbin);
    return position >= 0 ? MediaTime{impl_->playhead.beforeTheEnd(position), kNanosecondsPerSecond}
                         : MediaTime{};
}

MediaTime GstMediaPlayer::currentItemDuration() const {
    if (!impl_->hasItem())
        return {};
    const gint64 length = impl_->item == Impl::Item::failed
                              ? impl_->playhead.knownDuration()
                              : impl_->playhead.duration(impl_->playbin);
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
    const bool sounding = impl_->item == Impl::Item::sounding;
    const TimeObserverId id = impl_->observers.add(intervalNs, std::move(tick),
                                                   sounding ? impl_->playhead.lastPosition() : -1);
    // Its interval may be due sooner than the next look at the pipeline.
    if (sounding && impl_->wantPlaying)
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
    if (impl_->item == Impl::Item::awaitingAudio && impl_->held.current()) {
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
    return impl_->item == Impl::Item::failed && impl_->refused;
}

void GstMediaPlayer::setItemFailedHandler(std::function<void()> handler) {
    impl_->itemFailed = std::move(handler);
}

}  // namespace lumo
