#pragma once

#include <gst/gst.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/demo-service/GaplessInfo.hpp"

namespace lumo::test {

inline bool encode(const std::filesystem::path& path, const std::string& source) {
    gst_init(nullptr, nullptr);
    const std::string description =
        source +
        " ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! "
        "lamemp3enc target=bitrate bitrate=128 cbr=true ! filesink location=\"" +
        path.string() + "\"";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error)
        g_error_free(error);
    if (!pipeline)
        return false;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

// Encodes a constant-bitrate MP3 of a sine tone, `tenths` tenths of a second long.
inline bool makeMp3(const std::filesystem::path& path, int tenths) {
    return encode(path,
                  "audiotestsrc num-buffers=" + std::to_string(tenths) + " samplesperbuffer=4410");
}

// A steady tone of `hz`, exactly `samples` long, whose tag tells the decoder what the
// encoder added, so that it plays back to the sample.
inline bool makeGaplessTone(const std::filesystem::path& path, int samples, double hz) {
    if (!encode(path, "audiotestsrc num-buffers=1 samplesperbuffer=" + std::to_string(samples) +
                          " freq=" + std::to_string(hz) + " volume=0.5"))
        return false;
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string tagged = demo::withGaplessInfo(bytes, samples);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << tagged;
    return tagged.size() > bytes.size();
}

}  // namespace lumo::test
