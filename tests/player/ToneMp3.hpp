#pragma once

#include <gst/gst.h>

#include <filesystem>
#include <string>

namespace lumo::test {

// Encodes a constant-bitrate MP3 of a sine tone, `tenths` tenths of a second long.
inline bool makeMp3(const std::filesystem::path& path, int tenths) {
    gst_init(nullptr, nullptr);
    const std::string description =
        "audiotestsrc num-buffers=" + std::to_string(tenths) +
        " samplesperbuffer=4410 ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! "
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

}  // namespace lumo::test
