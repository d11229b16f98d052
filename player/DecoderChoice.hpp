#pragma once

// Which MP3 decoder playbin takes. In a header of its own, with nothing to link, so that the
// benchmarks' floor, which must not bring in the client's libraries, chooses as the client
// does.

#include <gst/gst.h>

#include <algorithm>

namespace lumo {

// mpg123 and libav's MP3 decoder share a rank, so which one playbin picks is left to chance;
// mpg123 starts sooner and needs far less memory. After gst_init.
inline void preferMpg123Decoder() {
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
}

}  // namespace lumo
