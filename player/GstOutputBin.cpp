#include "player/GstOutputBin.hpp"

#include <gst/gst.h>

#include <string>

namespace lumo {

GstOutputBin::GstOutputBin(GstElement* output) {
    if (!output)
        return;
    if (g_object_is_floating(output))
        gst_object_ref_sink(output);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* format = gst_element_factory_make("capsfilter", nullptr);
    // Not a "volume" element: playbin would take any element with a stream volume for its own
    // volume control, and the listener's volume (and the sleep timer's fade) would overwrite
    // the song's gain.
    GstElement* volume = gst_element_factory_make("audioamplify", nullptr);
    if (!convert || !resample || !format || !volume) {
        for (GstElement* made : {convert, resample, format, volume}) {
            if (made)
                gst_object_unref(gst_object_ref_sink(made));
        }
        gst_element_set_state(output, GST_STATE_NULL);
        gst_object_unref(output);
        return;
    }
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout",
                                        G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, kRate,
                                        "channels", G_TYPE_INT, kChannels, nullptr);
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    GstElement* bin = gst_bin_new("output");
    gst_bin_add_many(GST_BIN(bin), convert, resample, format, volume, output, nullptr);
    gst_object_unref(output);  // the bin's now
    if (!gst_element_link_many(convert, resample, format, volume, output, nullptr)) {
        gst_object_unref(gst_object_ref_sink(bin));
        return;
    }
    GstPad* input = gst_element_get_static_pad(convert, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", input));
    gst_object_unref(input);
    // The gain changes where a stream begins: the event travels in order with the samples.
    GstPad* gainInput = gst_element_get_static_pad(volume, "sink");
    gst_pad_add_probe(gainInput, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                      reinterpret_cast<GstPadProbeCallback>(&GstOutputBin::onEvent), this, nullptr);
    gst_object_unref(gainInput);
    bin_ = GST_ELEMENT(gst_object_ref_sink(bin));
    volume_ = volume;
}

GstOutputBin::~GstOutputBin() {
    if (!bin_)
        return;
    gst_element_set_state(bin_, GST_STATE_NULL);
    gst_object_unref(bin_);
}

void GstOutputBin::setGainOfNextStream(std::optional<double> gain) {
    std::lock_guard lock(mutex_);
    nextGain_ = gain;
}

double GstOutputBin::gain() const {
    std::lock_guard lock(mutex_);
    return gain_;
}

// On the streaming thread, before the event reaches the gain.
unsigned GstOutputBin::onEvent(GstPad*, GstPadProbeInfo* info, void* data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_STREAM_START)
        return GST_PAD_PROBE_OK;
    auto* self = static_cast<GstOutputBin*>(data);
    double gain = 0;
    {
        std::lock_guard lock(self->mutex_);
        if (!self->nextGain_)
            return GST_PAD_PROBE_OK;
        gain = self->gain_ = *self->nextGain_;
        self->nextGain_.reset();
    }
    g_object_set(self->volume_, "amplification", static_cast<float>(gain), nullptr);
    return GST_PAD_PROBE_OK;
}

}  // namespace lumo
