#include "player/SourceHandover.hpp"

#include <gst/gst.h>

#include <utility>

#include "net/WebAddress.hpp"
#include "player/MemoryAudioSource.hpp"

namespace lumo {

namespace {

bool hasProperty(GstElement* element, const char* name) {
    return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

}  // namespace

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
        if (self->nextSourceUri_.empty() || self->taken_)
            return;
        uri = self->nextSourceUri_;
        self->taken_ = self->nextItemUrl_;
    }
    g_object_set(playbin, "uri", uri.c_str(), nullptr);
}

}  // namespace lumo
