/*
 * Puts a format conversion and a gain in front of an audio output, as one bin, and lets a stream
 * wait at its first sample until its gain is known. Callers leave gains and hold requests in
 * fields guarded by `mutex_`. The streaming thread picks them up in two probes on the gain
 * element's input: one sees a stream begin, the other sees its buffers and does the waiting. A
 * hold therefore has to be requested before the stream's start event gets there.
 */
#include "player/GstOutputBin.hpp"

#include <gst/gst.h>

#include <string>

namespace lumo {

GstOutputBin::GstOutputBin(GstElement* output) {
    if (!output)
        return;
    // Either way exactly one reference is owned from here on, given back on the failure path or
    // once the bin has its own.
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
        // GStreamer wants an element in the NULL state before its last reference goes.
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
    // The bin sinks the floating elements and so owns them; `volume_` is later a borrowed pointer,
    // valid as long as `bin_` is.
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
    gst_pad_add_probe(gainInput, GST_PAD_PROBE_TYPE_BUFFER,
                      reinterpret_cast<GstPadProbeCallback>(&GstOutputBin::onBuffer), this,
                      nullptr);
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

// Tells a gain of 1 that was set for a stream from the initial 1.
bool GstOutputBin::hasGain() const {
    std::lock_guard lock(mutex_);
    return hasGain_;
}

void GstOutputBin::holdNextStream(std::chrono::milliseconds limit,
                                  std::optional<double> otherwise) {
    std::lock_guard lock(mutex_);
    hold_ = Hold::requested;
    heldGain_.reset();
    unreleasedGain_ = otherwise;
    // The limit counts from the arrival of the stream's first buffer, not from this call.
    holdLimit_ = limit;
}

void GstOutputBin::releaseHeldStream(std::optional<double> gain) {
    {
        std::lock_guard lock(mutex_);
        // A gain that comes after the wait has ended is dropped here, so that it can't land on a
        // later stream.
        if (hold_ != Hold::requested && hold_ != Hold::holding)
            return;
        hold_ = Hold::released;
        heldGain_ = gain;
    }
    released_.notify_all();
}

void GstOutputBin::cancelHold() {
    {
        std::lock_guard lock(mutex_);
        // This ends the wait in `onBuffer`, which then finds neither `holding` nor `released` and
        // leaves the gain alone.
        hold_ = Hold::none;
        heldGain_.reset();
    }
    released_.notify_all();
}

void GstOutputBin::apply(double gain) {
    gain_ = gain;
    hasGain_ = true;
    g_object_set(volume_, "amplification", static_cast<float>(gain), nullptr);
}

// On the streaming thread, before the event reaches the gain.
unsigned GstOutputBin::onEvent(GstPad*, GstPadProbeInfo* info, void* data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_STREAM_START)
        return GST_PAD_PROBE_OK;
    auto* self = static_cast<GstOutputBin*>(data);
    std::lock_guard lock(self->mutex_);
    switch (self->hold_) {
        case Hold::requested:
            self->hold_ = Hold::holding;
            return GST_PAD_PROBE_OK;
        case Hold::released:
            // The gain was told before the stream began, so its first buffer needn't wait.
            self->hold_ = Hold::none;
            if (self->heldGain_)
                self->apply(*self->heldGain_);
            return GST_PAD_PROBE_OK;
        case Hold::none:
        case Hold::holding:
            break;
    }
    if (self->nextGain_) {
        self->apply(*self->nextGain_);
        // Used once: after 0.8 is set, the next stream takes it, and the one after stays at 0.8
        // unless told otherwise.
        self->nextGain_.reset();
    }
    return GST_PAD_PROBE_OK;
}

// On the streaming thread, before a buffer reaches the gain: the held stream's first one
// waits for its gain.
unsigned GstOutputBin::onBuffer(GstPad*, GstPadProbeInfo*, void* data) {
    auto* self = static_cast<GstOutputBin*>(data);
    std::unique_lock lock(self->mutex_);
    // Waiting gives up the mutex, so the gain can be told meanwhile. With a limit of 300 ms and
    // 0.7 as the fallback, a release of 0.5 after 120 ms gives 0.5; no release gives 0.7 after 300
    // ms.
    if (self->hold_ == Hold::holding)
        self->released_.wait_for(lock, self->holdLimit_,
                                 [self] { return self->hold_ != Hold::holding; });
    if (self->hold_ == Hold::released && self->heldGain_)
        self->apply(*self->heldGain_);
    else if (self->hold_ == Hold::holding && self->unreleasedGain_)
        self->apply(*self->unreleasedGain_);
    if (self->hold_ == Hold::holding || self->hold_ == Hold::released) {
        // Later buffers of the stream pass straight through.
        self->hold_ = Hold::none;
        self->heldGain_.reset();
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace lumo
