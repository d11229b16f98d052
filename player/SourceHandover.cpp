#include "player/SourceHandover.hpp"

#include <gst/gst.h>

#include <algorithm>
#include <utility>

#include "net/WebAddress.hpp"
#include "player/MemoryAudioSource.hpp"

namespace lumo {

namespace {

bool hasProperty(GstElement* element, const char* name) {
    return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

constexpr const char* kWatchedName = "lumo-drained-watched";

}  // namespace

// A decoder playbin adds has its "drained" watched, once: playbin reuses its decoders.
void SourceHandover::onElementAdded(GstElement*, GstElement* element, void* handover) {
    if (g_signal_lookup("drained", G_OBJECT_TYPE(element)) == 0 ||
        g_object_get_data(G_OBJECT(element), kWatchedName))
        return;
    g_object_set_data(G_OBJECT(element), kWatchedName, GINT_TO_POINTER(1));
    g_signal_connect_after(element, "drained", G_CALLBACK(SourceHandover::onDrained), handover);
}

std::string SourceHandover::sourceUriOf(const net::AudioDownload& download) {
    switch (download.state()) {
        case net::AudioDownload::State::Arriving:
        case net::AudioDownload::State::Complete:
            return memoryAudioAddress(download);
        case net::AudioDownload::State::TooLarge: {
            const std::string address = download.finalAddress();
            return net::isWebAddress(address) && gst_uri_is_valid(address.c_str()) ? address
                                                                                   : std::string();
        }
        default:
            return {};
    }
}

void SourceHandover::publish(const HeldSongs& held) {
    std::string uri;
    const std::shared_ptr<net::AudioDownload> next = held.next();
    if (next && !held.nextUrl().empty())
        uri = sourceUriOf(*next);
    std::lock_guard lock(mutex_);
    memorySources_.clear();
    for (const auto& download : {held.current(), next}) {
        if (download)
            memorySources_[memoryAudioAddress(*download)] = download;
    }
    nextSourceUri_ = uri;
    nextItemUrl_ = held.nextUrl();
}

std::optional<std::string> SourceHandover::takeAdvance() {
    std::lock_guard lock(mutex_);
    return std::exchange(taken_, std::nullopt);
}

bool SourceHandover::advancePending() {
    std::lock_guard lock(mutex_);
    return taken_.has_value();
}

void SourceHandover::forgetAdvance() {
    std::lock_guard lock(mutex_);
    taken_.reset();
}

void SourceHandover::holdBack() {
    std::lock_guard lock(mutex_);
    heldBack_ = true;
}

void SourceHandover::letGo() {
    std::lock_guard lock(mutex_);
    heldBack_ = false;
}

void SourceHandover::waitUntilNoneEnding(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, limit, [this] { return ending_.empty(); });
}

// On the thread that makes the source: the current item's as the pipeline starts, the next
// item's as it goes on to it.
void SourceHandover::onSourceSetup(GstElement*, GstElement* source, void* handover) {
    auto* self = static_cast<SourceHandover*>(handover);
    if (isMemoryAudioSource(source)) {
        gchar* uri = gst_uri_handler_get_uri(GST_URI_HANDLER(source));
        std::shared_ptr<const net::AudioDownload> download;
        {
            std::lock_guard lock(self->mutex_);
            if (auto it = self->memorySources_.find(uri ? uri : "");
                it != self->memorySources_.end())
                download = it->second;
        }
        g_free(uri);
        setMemoryAudioSourceDownload(source, std::move(download));
        return;
    }
    // A song not held is streamed from the address its download's redirects ended at, found
    // by the network layer's rule (never from https to http). playbin's HTTP source follows
    // every redirect, https to http too, so for https it follows none: one it still meets
    // fails the item as a missing stream does.
    if (!hasProperty(source, "location") || !hasProperty(source, "automatic-redirect"))
        return;
    const std::string& authorityFile = self->authorityFile_;
    if (!authorityFile.empty() && hasProperty(source, "ssl-ca-file"))
        g_object_set(source, "ssl-ca-file", authorityFile.c_str(), nullptr);
    gchar* location = nullptr;
    g_object_get(source, "location", &location, nullptr);
    const bool secure = location && net::isSecureWebAddress(location);
    g_free(location);
    if (secure)
        g_object_set(source, "automatic-redirect", FALSE, nullptr);
}

// On a streaming thread, as the current item's data runs out: the next item, if one is
// ready, follows it in the same pipeline without a gap.
void SourceHandover::onAboutToFinish(GstElement* playbin, void* handover) {
    auto* self = static_cast<SourceHandover*>(handover);
    std::string uri;
    {
        std::lock_guard lock(self->mutex_);
        self->ending_.push_back(std::this_thread::get_id());
        if (self->nextSourceUri_.empty() || self->taken_ || self->heldBack_)
            return;
        uri = self->nextSourceUri_;
        self->taken_ = self->nextItemUrl_;
    }
    g_object_set(playbin, "uri", uri.c_str(), nullptr);
}

void SourceHandover::onDrained(GstElement*, void* handover) {
    auto* self = static_cast<SourceHandover*>(handover);
    {
        std::lock_guard lock(self->mutex_);
        const auto it =
            std::find(self->ending_.begin(), self->ending_.end(), std::this_thread::get_id());
        if (it == self->ending_.end())
            return;
        self->ending_.erase(it);
    }
    self->ended_.notify_all();
}

}  // namespace lumo
