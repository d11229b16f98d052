/*
 * Implements a GStreamer source element over the bytes a download holds in memory, so that a song
 * can play before its last byte has come. The element is given its download before it starts, then
 * answers create calls with read-only views of the held bytes, waiting while there are none to
 * give. The threads that control it and the one that reads meet in SourceState, whose flag ends
 * such a wait on a flush.
 */
#include "player/MemoryAudioSource.hpp"

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace lumo {

namespace {

using State = net::AudioDownload::State;

// The most one buffer of the source holds; a song is a few MB.
constexpr guint kBlockSize = 64 * 1024;

// Kept apart from the element because GObject allocates instances as plain memory and runs no C++
// constructors; lumo_memory_src_init makes it and finalize deletes it.
struct SourceState {
    std::mutex mutex;  // guards download and uri
    std::shared_ptr<const net::AudioDownload> download;
    std::string uri;
    std::atomic<bool> flushing{false};

    // Hands out a reference of its own, so that callers wait and read without the lock, and a
    // download replaced meanwhile stays alive for them.
    std::shared_ptr<const net::AudioDownload> held() {
        std::lock_guard lock(mutex);
        return download;
    }
};

}  // namespace

}  // namespace lumo

extern "C" {

// GObject casts between an instance and its parent type, so parent must stay the first field.
typedef struct {
    GstBaseSrc parent;
    lumo::SourceState* state;
} LumoMemorySrc;

typedef struct {
    GstBaseSrcClass parent_class;
} LumoMemorySrcClass;

static void lumo_memory_src_uri_handler_init(gpointer iface, gpointer);

G_DEFINE_TYPE_WITH_CODE(LumoMemorySrc, lumo_memory_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER,
                                              lumo_memory_src_uri_handler_init))

}  // extern "C"

namespace lumo {

namespace {

LumoMemorySrc* asSource(gpointer object) {
    return reinterpret_cast<LumoMemorySrc*>(object);
}

GstStaticPadTemplate sourceTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

void finalize(GObject* object) {
    delete asSource(object)->state;
    G_OBJECT_CLASS(lumo_memory_src_parent_class)->finalize(object);
}

// Without a download the element refuses to start, so that the error is posted here rather than at
// the first read.
gboolean start(GstBaseSrc* base) {
    if (asSource(base)->state->held())
        return TRUE;
    GST_ELEMENT_ERROR(base, RESOURCE, OPEN_READ, ("No audio was given to the source."), (nullptr));
    return FALSE;
}

gboolean isSeekable(GstBaseSrc* base) {
    // Only a song held whole is read out of order, so that nothing waits for its end.
    const auto download = asSource(base)->state->held();
    return download && download->state() == State::Complete;
}

gboolean getSize(GstBaseSrc* base, guint64* size) {
    const auto download = asSource(base)->state->held();
    if (!download || !download->storage())
        return FALSE;
    *size = download->size();
    return TRUE;
}

gboolean unlock(GstBaseSrc* base) {
    SourceState& state = *asSource(base)->state;
    // Set before the readers are interrupted: create looks at the flag as soon as its wait
    // returns, and would otherwise take the interruption for audio that stopped arriving.
    state.flushing = true;
    if (const auto download = state.held())
        download->interruptReaders();
    return TRUE;
}

gboolean unlockStop(GstBaseSrc* base) {
    asSource(base)->state->flushing = false;
    return TRUE;
}

GstFlowReturn create(GstBaseSrc* base, guint64 offset, guint length, GstBuffer** buffer) {
    SourceState& state = *asSource(base)->state;
    const auto download = state.held();
    if (!download)
        return GST_FLOW_ERROR;
    const std::size_t at = static_cast<std::size_t>(offset);
    const std::size_t ready = download->waitForBytes(at, state.flushing);
    if (state.flushing)
        return GST_FLOW_FLUSHING;
    // Fetched after the wait, since there may be no storage before bytes have come.
    const auto storage = download->storage();
    // Having no bytes ends the song only when the download is complete and the offset is at or
    // past its end; otherwise the item fails.
    if (ready == 0) {
        if (download->state() == State::Complete && storage && at >= storage->size)
            return GST_FLOW_EOS;
        GST_ELEMENT_ERROR(base, RESOURCE, READ, ("The song's audio stopped arriving."), (nullptr));
        return GST_FLOW_ERROR;
    }
    // Buffers may be shorter than asked: with 150000 bytes held and a length of 65536, reads at 0,
    // 65536 and 131072 give 65536, 65536 and 18928 bytes.
    const std::size_t size = std::min<std::size_t>(ready, length);
    // The buffer shows the held bytes themselves, and keeps them alive while it lives.
    auto* keep = new std::shared_ptr<const net::AudioDownload::Storage>(storage);
    *buffer = gst_buffer_new_wrapped_full(
        GST_MEMORY_FLAG_READONLY, const_cast<std::uint8_t*>(storage->bytes.get()), storage->size,
        at, size, keep, [](gpointer held) {
            // Runs once GStreamer lets go of the memory, and drops this buffer's share of the
            // storage.
            delete static_cast<std::shared_ptr<const net::AudioDownload::Storage>*>(held);
        });
    GST_BUFFER_OFFSET(*buffer) = offset;
    GST_BUFFER_OFFSET_END(*buffer) = offset + size;
    return GST_FLOW_OK;
}

GstURIType uriType(GType) {
    return GST_URI_SRC;
}

const gchar* const* protocols(GType) {
    static const gchar* const kProtocols[] = {kMemoryAudioScheme, nullptr};
    return kProtocols;
}

gchar* getUri(GstURIHandler* handler) {
    SourceState& state = *asSource(handler)->state;
    std::lock_guard lock(state.mutex);
    return g_strdup(state.uri.c_str());
}

// Checks the scheme alone. A null address counts as empty and is refused, and a refusal leaves the
// former address in place.
gboolean setUri(GstURIHandler* handler, const gchar* uri, GError** error) {
    const std::string text = uri ? uri : "";
    if (text.rfind(std::string(kMemoryAudioScheme) + "://", 0) != 0) {
        g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_UNSUPPORTED_PROTOCOL, "not a %s address",
                    kMemoryAudioScheme);
        return FALSE;
    }
    SourceState& state = *asSource(handler)->state;
    std::lock_guard lock(state.mutex);
    state.uri = text;
    return TRUE;
}

}  // namespace

}  // namespace lumo

extern "C" {

static void lumo_memory_src_class_init(LumoMemorySrcClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = lumo::finalize;
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &lumo::sourceTemplate);
    gst_element_class_set_static_metadata(element, "lumo memory audio source", "Source",
                                          "Plays a song's audio from memory as it arrives", "lumo");
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    base->start = lumo::start;
    base->is_seekable = lumo::isSeekable;
    base->get_size = lumo::getSize;
    base->unlock = lumo::unlock;
    base->unlock_stop = lumo::unlockStop;
    base->create = lumo::create;
}

static void lumo_memory_src_init(LumoMemorySrc* self) {
    self->state = new lumo::SourceState;
    gst_base_src_set_blocksize(GST_BASE_SRC(self), lumo::kBlockSize);
}

static void lumo_memory_src_uri_handler_init(gpointer iface, gpointer) {
    auto* handler = static_cast<GstURIHandlerInterface*>(iface);
    handler->get_type = lumo::uriType;
    handler->get_protocols = lumo::protocols;
    handler->get_uri = lumo::getUri;
    handler->set_uri = lumo::setUri;
}

}  // extern "C"

namespace lumo {

// The element belongs to no plugin, so it is registered by hand, which needs GStreamer initialised
// first.
void registerMemoryAudioSource() {
    static std::once_flag once;
    std::call_once(once, [] {
        gst_element_register(nullptr, "lumomemorysrc", GST_RANK_PRIMARY,
                             lumo_memory_src_get_type());
    });
}

std::string memoryAudioAddress(const net::AudioDownload& download) {
    return std::string(kMemoryAudioScheme) + "://" + std::to_string(download.id());
}

bool isMemoryAudioSource(GstElement* element) {
    return element && G_TYPE_CHECK_INSTANCE_TYPE(element, lumo_memory_src_get_type());
}

// A null download is stored too, and makes start fail; SourceHandover passes one when it finds no
// download for the address.
void setMemoryAudioSourceDownload(GstElement* source,
                                  std::shared_ptr<const net::AudioDownload> download) {
    if (!isMemoryAudioSource(source))
        return;
    SourceState& state = *asSource(source)->state;
    std::lock_guard lock(state.mutex);
    state.download = std::move(download);
}

}  // namespace lumo
