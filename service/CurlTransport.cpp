#include "service/CurlTransport.hpp"

#include <algorithm>

#include "net/CurlEasy.hpp"
#include "net/WebAddress.hpp"

namespace lumo {

struct CurlTransport::Handle {
    CURL* easy = nullptr;
    CURLM* connections = nullptr;  // the connection cache of transfers that can be given up
    curl_slist* headers = nullptr;
    net::curl::ReplyBuffer reply;
    bool usable = false;

    ~Handle() {
        if (connections)
            curl_multi_cleanup(connections);
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

CurlTransport::CurlTransport(net::TransferLimits limits) : limits_(std::move(limits)) {
    net::curl::ensureGlobalInit();
    idle_.push_back(makeHandle());
}

std::unique_ptr<CurlTransport::Handle> CurlTransport::makeHandle() const {
    auto handle = std::make_unique<Handle>();
    Handle& h = *handle;
    h.easy = curl_easy_init();
    h.connections = curl_multi_init();
    if (!h.easy || !h.connections)
        return handle;
    h.headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    // An empty Expect stops libcurl from waiting for "100 Continue" before a large body.
    if (h.headers)
        h.headers = curl_slist_append(h.headers, "Expect:");
    if (!h.headers)
        return handle;
    h.usable = net::curl::applyLimits(h.easy, limits_, &h.reply) &&
               curl_easy_setopt(h.easy, CURLOPT_HTTPHEADER, h.headers) == CURLE_OK;
    return handle;
}

CurlTransport::~CurlTransport() = default;

std::optional<std::string> CurlTransport::post(const std::string& url, const std::string& body,
                                               std::chrono::milliseconds timeout) {
    if (!net::isWebAddress(url) || timeout.count() <= 0)
        return std::nullopt;
    std::unique_ptr<Handle> taken;
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            taken = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!taken)
        taken = makeHandle();
    // Back among the idle ones whatever the transfer comes to.
    struct GiveBack {
        CurlTransport& transport;
        std::unique_ptr<Handle>& handle;
        ~GiveBack() {
            std::lock_guard lock(transport.mutex_);
            transport.idle_.push_back(std::move(handle));
        }
    } giveBack{*this, taken};
    Handle& h = *taken;
    if (!h.usable)
        return std::nullopt;
    net::TransferLimits limits = limits_;
    limits.totalTimeout = std::min(limits.totalTimeout, timeout);
    limits.connectTimeout = std::min(limits.connectTimeout, limits.totalTimeout);
    // The size is set first and explicitly, so the body is sent byte for byte, zero bytes
    // included, and an empty form goes out as an empty body.
    const bool ready = curl_easy_setopt(h.easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                        static_cast<curl_off_t>(body.size())) == CURLE_OK &&
                       curl_easy_setopt(h.easy, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK;
    const std::optional<net::curl::Reply> result =
        ready ? net::curl::performFollowing(h.easy, url, net::RedirectScope::SameOrigin, true,
                                            limits, &h.reply, h.connections)
              : std::nullopt;
    // The handle must not keep a pointer into the caller's body.
    curl_easy_setopt(h.easy, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(h.easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    std::string reply = std::move(h.reply.body);
    h.reply.body.clear();
    if (!result)
        return std::nullopt;
    return reply;
}

}  // namespace lumo
