/*
 * Defines a GStreamer sink element that makes no sound, and the process-wide recorder it writes
 * to. For a buffer, the base class calls prepare(), which stamps the arrival, waits on the
 * pipeline's clock, then calls render(), which works out the due time and hands both to
 * notePlayed(). Stream starts, stops and formats reach the recorder through the other callbacks,
 * and a mutex guards what the streaming threads and the test share. songs() later turns a copy of
 * the buffers into per-stream measurements, and secondsBetween() compares two of them.
 */
#include "tests/support/RecordingAudioSink.hpp"

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cmath>

#include "tests/support/AddressSanitizer.hpp"

extern "C" {

typedef struct {
    // Must stay the first member: the callbacks cast a GstBaseSink pointer straight to this
    // struct.
    GstBaseSink parent;
    gint64 arrived;  // when the buffer about to be played reached the sink
} LumoRecordingSink;

typedef struct {
    GstBaseSinkClass parent_class;
} LumoRecordingSinkClass;

// Declares the two static init functions defined further down under these exact names, and makes
// the parent class pointer that event() chains to.
G_DEFINE_TYPE(LumoRecordingSink, lumo_recording_sink, GST_TYPE_BASE_SINK)

}  // extern "C"

namespace lumo::test {

namespace {

using Clock = std::chrono::steady_clock;

// A 10 ms window whose loudest sample stays below this holds no tone.
constexpr int kQuietLevel = 1000;
// 441 samples, whatever the buffer's own rate: 10 ms at 44100, 20 ms at 22050.
constexpr std::size_t kWindow = RecordingAudioSink::kRate / 100;
// A sound card plays from a buffer that the pipeline fills ahead of time, so that a buffer
// late by less than what it holds is not heard: this output takes one buffer at a time, the
// card as GStreamer's PulseAudio output sets it up holds 200 ms. Under AddressSanitizer the
// program's own code runs several times slower, and on a machine of two cores running two
// such tests a song's change came up to 350 ms late: there the card is taken to hold 1 s, so
// that what is judged is the program, not the instrumented build's speed. A song started
// afresh still shows: the output stops, and its clock has a gap.
#ifdef LUMO_UNDER_ADDRESS_SANITIZER
constexpr std::int64_t kCardBufferNs = 1'000'000'000;
#else
constexpr std::int64_t kCardBufferNs = 200'000'000;
#endif
constexpr std::int64_t kOneBufferNs =
    std::int64_t{1152} * 1'000'000'000 / RecordingAudioSink::kRate;
// The card's reserve less the one buffer this output holds itself: 1152 samples at 44100 last
// about 26.1 ms, so 200 ms leaves a limit of about 173.9 ms.
constexpr std::int64_t kLateNs = kCardBufferNs - kOneBufferNs;

gint64 clockNow(GstElement* element) {
    GstClock* clock = gst_element_get_clock(element);
    // Without a clock the arrival is 0, which lies before any later due time and so never counts
    // as late.
    if (!clock)
        return 0;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    return static_cast<gint64>(now);
}

// Runs before the base class waits for the buffer's time; stamped in render(), the arrival would
// include that wait and say nothing about lateness.
GstFlowReturn prepare(GstBaseSink* sink, GstBuffer*) {
    reinterpret_cast<LumoRecordingSink*>(sink)->arrived = clockNow(GST_ELEMENT(sink));
    return GST_FLOW_OK;
}

// The name "sink" is required: GstBaseSink looks up its pad template by it.
GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format=S16LE, layout=interleaved, channels=(int)[1,2], "
                    "rate=(int)[8000,96000]"));

gboolean setCaps(GstBaseSink*, GstCaps* caps) {
    const GstStructure* format = gst_caps_get_structure(caps, 0);
    int rate = 0, channels = 0;
    if (!gst_structure_get_int(format, "rate", &rate) ||
        !gst_structure_get_int(format, "channels", &channels))
        return FALSE;
    RecordingAudioSink::shared().noteFormat(rate, channels);
    return TRUE;
}

GstFlowReturn render(GstBaseSink* sink, GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_FLOW_ERROR;
    const GstClockTime runningTime =
        gst_segment_to_running_time(&sink->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    const gint64 arrived = reinterpret_cast<LumoRecordingSink*>(sink)->arrived;
    // Running time becomes clock time by adding the base time and the latency: 2 s into a pipeline
    // based at 100 s with 20 ms latency is due at 102.02 s. A buffer with no valid running time is
    // taken as due on arrival, so its lateness is 0.
    const gint64 due =
        GST_CLOCK_TIME_IS_VALID(runningTime)
            ? static_cast<gint64>(runningTime + gst_element_get_base_time(GST_ELEMENT(sink)) +
                                  gst_base_sink_get_latency(sink))
            : arrived;
    // The count covers all channels together. The samples must be taken before the unmap, after
    // which the pointer is no longer valid.
    RecordingAudioSink::shared().notePlayed(reinterpret_cast<const int16_t*>(map.data),
                                            map.size / sizeof(int16_t), due, arrived);
    gst_buffer_unmap(buffer, &map);
    return GST_FLOW_OK;
}

gboolean event(GstBaseSink* sink, GstEvent* e) {
    if (GST_EVENT_TYPE(e) == GST_EVENT_STREAM_START)
        RecordingAudioSink::shared().noteStreamStart();
    // The base class has to see the event too: its handler takes ownership, keeps the segment and
    // calls setCaps().
    return GST_BASE_SINK_CLASS(lumo_recording_sink_parent_class)->event(sink, e);
}

gboolean stop(GstBaseSink*) {
    RecordingAudioSink::shared().noteStop();
    return TRUE;
}

std::int64_t lengthOf(std::size_t samples, int rate) {
    return static_cast<std::int64_t>(samples) * 1'000'000'000 / rate;
}

}  // namespace

}  // namespace lumo::test

extern "C" {

static void lumo_recording_sink_class_init(LumoRecordingSinkClass* klass) {
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &lumo::test::sinkTemplate);
    gst_element_class_set_static_metadata(element, "lumo test output", "Sink/Audio",
                                          "Plays in real time and writes down what it played",
                                          "lumo");
    GstBaseSinkClass* base = GST_BASE_SINK_CLASS(klass);
    base->prepare = lumo::test::prepare;
    base->render = lumo::test::render;
    base->event = lumo::test::event;
    base->stop = lumo::test::stop;
    base->set_caps = lumo::test::setCaps;
}

static void lumo_recording_sink_init(LumoRecordingSink* self) {
    // Makes the base class hold each buffer until its time, so that render() runs in real time.
    gst_base_sink_set_sync(GST_BASE_SINK(self), TRUE);
}

}  // extern "C"

namespace lumo::test {

std::string RecordingAudioSink::description() {
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        // With no rank, autoplugging passes the element over; it is used only where a pipeline
        // names it.
        gst_element_register(nullptr, "lumorecordingsink", GST_RANK_NONE,
                             lumo_recording_sink_get_type());
    });
    return "lumorecordingsink";
}

RecordingAudioSink& RecordingAudioSink::shared() {
    // Never deleted, so a streaming thread still running at exit finds it alive.
    static RecordingAudioSink* sink = new RecordingAudioSink;
    return *sink;
}

void RecordingAudioSink::noteStreamStart() {
    std::lock_guard lock(mutex_);
    ++stream_;
}

void RecordingAudioSink::noteStop() {
    std::lock_guard lock(mutex_);
    stopsAt_.emplace_back(heard_.size(), stream_);
    // Cleared so that a new format after this stop does not count as a second one.
    playedInFormat_ = false;
}

void RecordingAudioSink::noteFormat(int rate, int channels) {
    std::lock_guard lock(mutex_);
    if (rate == rate_ && channels == channels_)
        return;
    if (playedInFormat_)
        stopsAt_.emplace_back(heard_.size(), stream_);
    rate_ = rate;
    channels_ = channels;
    playedInFormat_ = false;
}

void RecordingAudioSink::notePlayed(const int16_t* samples, std::size_t count, std::int64_t due,
                                    std::int64_t arrived) {
    std::lock_guard lock(mutex_);
    const std::size_t channels = static_cast<std::size_t>(std::max(channels_, 1));
    // An incomplete last frame is dropped: 7 samples in two channels give 3 means.
    std::vector<int16_t> mean(count / channels);
    for (std::size_t i = 0; i < mean.size(); ++i) {
        int sum = 0;
        for (std::size_t c = 0; c < channels; ++c)
            sum += samples[i * channels + c];
        // The divisor is cast to int because a size_t would turn a negative sum into a huge
        // unsigned number.
        mean[i] = static_cast<int16_t>(sum / static_cast<int>(channels));
    }
    Buffer buffer{Clock::now(), stream_, due, arrived, std::move(mean), rate_, channels_};
    playedInFormat_ = true;
    heard_.push_back(std::move(buffer));
}

std::vector<RecordingAudioSink::Buffer> RecordingAudioSink::heard() const {
    std::lock_guard lock(mutex_);
    return heard_;
}

int RecordingAudioSink::stops() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(stopsAt_.size());
}

int RecordingAudioSink::stopsBetween(int stream, int next) const {
    std::lock_guard lock(mutex_);
    // A stream that was not heard keeps the end as its index: a missing `stream` gives 0, a
    // missing `next` counts up to the end. Walking backwards leaves the first buffer of each.
    std::size_t from = heard_.size(), to = heard_.size();
    for (std::size_t i = heard_.size(); i-- > 0;) {
        if (heard_[i].stream == stream)
            from = i;
        if (heard_[i].stream == next)
            to = i;
    }
    int count = 0;
    // `at` is the number of buffers heard before the stop. With `stream` at buffers 0 to 4 and
    // `next` from 5, a stop at 5 counts and one at 0 does not.
    for (const auto& [at, s] : stopsAt_)
        count += at > from && at <= to;
    return count;
}

// The stream number and the format are kept, so streams go on counting up across a clear.
void RecordingAudioSink::clear() {
    std::lock_guard lock(mutex_);
    heard_.clear();
    stopsAt_.clear();
    playedInFormat_ = false;
}

std::vector<RecordingAudioSink::Song> RecordingAudioSink::songs() const {
    // heard() takes the lock itself and returns a copy, so the measuring below does not hold up
    // the streaming thread.
    const std::vector<Buffer> buffers = heard();
    std::vector<Song> songs;
    std::vector<int16_t> tone;  // the song's samples, for its pitch and its quiet windows
    // Measures the last song from the samples gathered in `tone`, then empties it; it must run
    // before the next song is added and once more after the last buffer.
    const auto finish = [&] {
        if (songs.empty())
            return;
        Song& song = songs.back();
        std::size_t crossings = 0;
        for (std::size_t i = 1; i < tone.size(); ++i)
            crossings += (tone[i - 1] < 0) != (tone[i] < 0);
        // A tone crosses zero twice a period: 880 crossings in one second give 440 Hz.
        song.hz = tone.empty() ? 0 : crossings / 2.0 / (double(tone.size()) / song.rate);
        double squares = 0;
        for (const int16_t sample : tone) {
            squares += double(sample) * sample;
            song.peak = std::max(song.peak, std::abs(int(sample)));
        }
        song.rms = tone.empty() ? 0 : std::sqrt(squares / double(tone.size()));
        bool quiet = false;
        for (std::size_t w = 0; w < tone.size(); w += kWindow) {
            int loudest = 0;
            for (std::size_t i = w; i < std::min(tone.size(), w + kWindow); ++i)
                loudest = std::max(loudest, std::abs(int(tone[i])));
            const bool nowQuiet = loudest < kQuietLevel;
            // Counts only the change into quiet: loud, quiet, quiet, loud, quiet gives 2. A song
            // that opens quiet counts one for its start.
            song.quietStarts += nowQuiet && !quiet;
            quiet = nowQuiet;
        }
        tone.clear();
    };
    for (const Buffer& buffer : buffers) {
        if (songs.empty() || songs.back().stream != buffer.stream) {
            finish();
            Song song;
            song.stream = buffer.stream;
            song.begins = buffer.due;
            song.firstArrived = buffer.arrived;
            songs.push_back(song);
        }
        Song& song = songs.back();
        // The first buffer's wait counts as silence before the song, not in it.
        if (song.samples > 0) {
            // Early buffers give a negative difference, and `latest` stays at 0 or above. With the
            // 200 ms card, 150 ms late still passes and 180 ms does not.
            song.latest = std::max(song.latest, buffer.arrived - buffer.due);
            song.playedThrough = song.playedThrough && buffer.arrived - buffer.due <= kLateNs;
        }
        song.samples += buffer.samples.size();
        song.rate = buffer.rate;
        song.channels = buffer.channels;
        // Taken from the last buffer's due time, not from the sample count, so gaps inside the
        // song are included.
        song.ends = buffer.due + lengthOf(buffer.samples.size(), buffer.rate);
        tone.insert(tone.end(), buffer.samples.begin(), buffer.samples.end());
    }
    finish();
    return songs;
}

double secondsBetween(const RecordingAudioSink::Song& before,
                      const RecordingAudioSink::Song& after) {
    // Only the part of the wait beyond the limit is added. With the 200 ms card, a song due 0.5 s
    // after the last one's end whose first buffer comes 300 ms late gives about 0.626 s. The
    // result is negative if the songs overlap on the clock.
    const std::int64_t late =
        std::max<std::int64_t>(0, after.firstArrived - after.begins - kLateNs);
    return double(after.begins - before.ends + late) / 1e9;
}

}  // namespace lumo::test
