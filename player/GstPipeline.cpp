#include "player/GstPipeline.hpp"

#include <gio/gio.h>
#include <gst/gst.h>
#include <malloc.h>

#include <chrono>
#include <future>
#include <mutex>

#include "player/AudioOutput.hpp"
#include "player/DecoderChoice.hpp"
#include "player/MemoryAudioSource.hpp"

namespace lumo {

namespace {

// playbin's flags: audio (0x2) and software volume (0x10), no video or subtitles.
constexpr guint kPlaybinFlags = 0x12;
// Blocks from this size on are mapped from the system each on its own.
constexpr int kLargestHeapBlock = 1 << 20;

// The output, held and READY; null when the description makes none.
GstElement* readyOutput(const std::string& description) {
    GError* error = nullptr;
    GstElement* output = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (error)
        g_error_free(error);
    if (!output)
        return nullptr;
    output = GST_ELEMENT(gst_object_ref_sink(output));
    gst_element_set_state(output, GST_STATE_READY);
    return output;
}

}  // namespace

void initGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Blocks of a song's size (a tag with a large cover is read whole, decoders' and
        // parsers' buffers) go back to the system when freed: left to itself, the C library
        // raises its threshold to the largest block freed and keeps such blocks thereafter.
        mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
        gst_init(nullptr, nullptr);
        preferMpg123Decoder();
    });
    registerMemoryAudioSource();
}

GstPipeline::GstPipeline(std::string audioSink, std::function<void(GstElement*)> connect) {
    preparing_ = std::thread([this, audioSink = std::move(audioSink),
                              connect = std::move(connect)] { build(audioSink, connect); });
}

void GstPipeline::build(const std::string& audioSink,
                        const std::function<void(GstElement*)>& connect) {
    initGStreamer();
    // An automatic output chooses its device as it goes to READY, which takes as long as
    // making everything else: it does so on a thread of its own meanwhile.
    GstElement* output = nullptr;
    std::thread choosing([&] {
        const std::string chosen = AudioOutput::choose(audioSink);
        outputNeedsSoundServer_ = chosen.rfind("pulsesink", 0) == 0;
        output = readyOutput(chosen);
    });
    GstElement* made = gst_element_factory_make("playbin", nullptr);
    // The HTTP source's plugin, and the proxy modules it loads on its first start.
    if (GstElement* source = gst_element_factory_make("souphttpsrc", nullptr))
        gst_object_unref(gst_object_ref_sink(source));
    g_proxy_resolver_get_default();
    choosing.join();
    if (output) {
        sink_ = output;
        output_ = std::make_unique<GstOutputBin>(output);
        output = nullptr;
        if (!output_->element()) {
            output_.reset();
            sink_ = nullptr;
        }
    }
    if (made && output_) {
        g_object_set(made, "flags", kPlaybinFlags, "audio-sink", output_->element(), nullptr);
        connect(made);
        playbin_ = GST_ELEMENT(gst_object_ref_sink(made));
        bus_ = gst_element_get_bus(playbin_);
    } else {
        if (made)
            gst_object_unref(gst_object_ref_sink(made));
        output_.reset();
        sink_ = nullptr;
    }
    builtPromise_.set_value();
}

bool GstPipeline::waitUntilBuilt() {
    if (!built_.valid())
        return false;
    built_.get();
    return true;
}

bool GstPipeline::isBuilt() const {
    return !built_.valid() || built_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void GstPipeline::close() {
    if (closed_)
        return;
    closed_ = true;
    waitUntilBuilt();
    preparing_.join();
    if (!playbin_)
        return;
    gst_element_set_state(playbin_, GST_STATE_NULL);
    gst_object_unref(bus_);
    gst_object_unref(playbin_);
    output_.reset();
    sink_ = nullptr;
}

}  // namespace lumo
