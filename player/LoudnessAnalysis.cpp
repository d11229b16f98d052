/*
 * Measures a song by running it through a GStreamer pipeline that plays to nowhere, and turns the
 * result into a playback factor. The constructor starts a thread on measure(), which feeds the
 * download to the analysis and collects gain and peak from tag messages on the bus. The loop ends
 * at the stream's end, an error, a stop message or the deadline. The result is then stored under
 * the mutex, where loudness() reads it, and done_ is called last.
 */
#include "player/LoudnessAnalysis.hpp"

#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "foundation/Timings.hpp"
#include "player/GstPipeline.hpp"
#include "player/MemoryAudioSource.hpp"

namespace lumo {

namespace {

// The loudest a levelled song's peak may be: 1 dB below full scale, which leaves room for
// what resampling to the output's rate adds between samples.
constexpr double kHighestPeak = 0.891;
// The most a quiet song is raised: 20 dB.
constexpr double kMostGain = 10.0;
constexpr const char* kStopName = "lumo-stop-measuring";

// On the measuring thread: the stream ends for the analysis where the stretch does.
GstPadProbeReturn endAfterStretch(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    // Doubles as the state: the stretch's end at first, GST_CLOCK_TIME_NONE once the end has been
    // sent, so that it is sent once.
    auto* end = static_cast<GstClockTime*>(data);
    if (*end == GST_CLOCK_TIME_NONE)
        return GST_PAD_PROBE_DROP;  // ended already
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // A buffer is judged by its start: for a stretch of 30 s, one starting at 29.9 s passes whole
    // and one at 30 s ends it. Buffers without a timestamp pass.
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer) || GST_BUFFER_PTS(buffer) < *end)
        return GST_PAD_PROBE_OK;
    *end = GST_CLOCK_TIME_NONE;
    // Sent into the analysis itself, which then finishes as at a song's real end and passes its
    // tags and the end on to the sink.
    gst_pad_send_event(pad, gst_event_new_eos());
    return GST_PAD_PROBE_DROP;
}

}  // namespace

LoudnessAnalysis::LoudnessAnalysis(std::shared_ptr<const net::AudioDownload> download,
                                   std::function<void()> done,
                                   std::optional<std::chrono::milliseconds> stretch)
    : done_(std::move(done)), stretch_(stretch) {
    thread_ = std::thread([this, download = std::move(download)] { measure(download); });
}

LoudnessAnalysis::~LoudnessAnalysis() {
    // Set before the message is posted: the flag stops a measurement that has no bus yet, the
    // message wakes one waiting on its bus.
    stopping_ = true;
    {
        std::lock_guard lock(mutex_);
        if (bus_)
            gst_bus_post(bus_,
                         gst_message_new_application(nullptr, gst_structure_new_empty(kStopName)));
    }
    // Joined outside the lock, since measure() needs the mutex to finish.
    thread_.join();
}

std::optional<LoudnessAnalysis::Loudness> LoudnessAnalysis::loudness() const {
    std::lock_guard lock(mutex_);
    return result_;
}

double LoudnessAnalysis::levellingGain(const Loudness& loudness) {
    // Decibels to a factor: +6 dB gives about 2.0. With a peak of 0.6 the next step lowers that to
    // 0.891 / 0.6, about 1.49. A peak of 0, as in silence, sets no such limit.
    double gain = std::pow(10.0, loudness.gainDb / 20.0);
    if (loudness.peak > 0)
        gain = std::min(gain, kHighestPeak / loudness.peak);
    return std::clamp(gain, 0.0, kMostGain);
}

void LoudnessAnalysis::measure(std::shared_ptr<const net::AudioDownload> download) {
    initGStreamer();
    GError* error = nullptr;
    // Without sync the sink takes buffers as they come instead of at playing speed.
    GstElement* pipeline = gst_parse_launch(
        "lumomemorysrc name=source ! decodebin ! audioconvert ! rganalysis name=analysis "
        "num-tracks=1 forced=true ! fakesink sync=false",
        &error);
    if (error)
        g_error_free(error);
    if (!pipeline) {
        if (done_)
            done_();
        return;
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    GstElement* analysis = gst_bin_get_by_name(GST_BIN(pipeline), "analysis");
    if (source && download)
        gst_uri_handler_set_uri(GST_URI_HANDLER(source), memoryAudioAddress(*download).c_str(),
                                nullptr);
    setMemoryAudioSourceDownload(source, std::move(download));
    GstClockTime stretchEnd = GST_CLOCK_TIME_NONE;
    if (stretch_ && analysis) {
        // The probe keeps a pointer to this local, which stays good because the pipeline is
        // brought to NULL before this method returns.
        stretchEnd = static_cast<GstClockTime>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(*stretch_).count());
        GstPad* input = gst_element_get_static_pad(analysis, "sink");
        gst_pad_add_probe(input, GST_PAD_PROBE_TYPE_BUFFER, endAfterStretch, &stretchEnd, nullptr);
        gst_object_unref(input);
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    {
        // Published before stopping_ is looked at below, so a destructor that found no bus to post
        // to is still noticed.
        std::lock_guard lock(mutex_);
        bus_ = bus;
    }
    std::optional<double> gain, peak;
    if (!stopping_ && source && analysis &&
        gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        const auto deadline = std::chrono::steady_clock::now() + timing::kLoudnessAnalysis;
        bool ended = false;
        while (!ended && !stopping_ && std::chrono::steady_clock::now() < deadline) {
            // Waits a second at most, so that the deadline and the flag are looked at even when no
            // message comes.
            GstMessage* message = gst_bus_timed_pop_filtered(
                bus, GST_SECOND,
                static_cast<GstMessageType>(GST_MESSAGE_TAG | GST_MESSAGE_EOS | GST_MESSAGE_ERROR |
                                            GST_MESSAGE_APPLICATION));
            if (!message)
                continue;
            switch (GST_MESSAGE_TYPE(message)) {
                case GST_MESSAGE_TAG: {
                    // The analysis's tags travel with the stream and reach the bus from the
                    // sink; forced, it measures whatever gains the song's own tags claim.
                    GstTagList* tags = nullptr;
                    gst_message_parse_tag(message, &tags);
                    double value = 0;
                    // A tag message may carry either value, both or neither; the latest of each is
                    // kept.
                    if (gst_tag_list_get_double(tags, GST_TAG_TRACK_GAIN, &value))
                        gain = value;
                    if (gst_tag_list_get_double(tags, GST_TAG_TRACK_PEAK, &value))
                        peak = value;
                    gst_tag_list_unref(tags);
                    break;
                }
                default:
                    ended = true;  // the end, a failure or a stop
                    break;
            }
            gst_message_unref(message);
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Cleared under the lock before the bus is released, so the destructor cannot post to a
        // bus that is gone.
        bus_ = nullptr;
        // A gain received before an error or the deadline still counts. Without a peak, full scale
        // is assumed, which keeps levellingGain() at 0.891 or below.
        if (gain && !stopping_)
            result_ = Loudness{*gain, peak.value_or(1.0)};
    }
    // Stops the streaming threads before the elements are released.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    if (source)
        gst_object_unref(source);
    if (analysis)
        gst_object_unref(analysis);
    gst_object_unref(pipeline);
    // Called without the lock and after the result is stored, so it may call loudness() itself.
    if (done_ && !stopping_)
        done_();
}

}  // namespace lumo
