#include "service/CurlTransport.hpp"

#include "service/CurlEasy.hpp"
#include "service/HttpUrl.hpp"

namespace lumo {

struct CurlTransport::Handle {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl::ReplyBuffer reply;
    bool usable = false;

    ~Handle() {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

CurlTransport::CurlTransport(CurlTransportLimits limits)
    : limits_(limits), handle_(std::make_unique<Handle>()) {
    curl::ensureGlobalInit();
    Handle& h = *handle_;
    h.easy = curl_easy_init();
    if (!h.easy)
        return;
    h.headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    // An empty Expect stops libcurl from waiting for "100 Continue" before a large body.
    if (h.headers)
        h.headers = curl_slist_append(h.headers, "Expect:");
    if (!h.headers)
        return;
    const curl::SafetyOptions options{limits_.connectTimeoutMs, limits_.totalTimeoutMs,
                                      limits_.maxRedirects, limits_.maxBytes};
    h.usable = curl::applySafetyOptions(h.easy, options, &h.reply) &&
               curl_easy_setopt(h.easy, CURLOPT_HTTPHEADER, h.headers) == CURLE_OK;
}

CurlTransport::~CurlTransport() = default;

std::optional<std::string> CurlTransport::post(const std::string& url, const std::string& body) {
    if (!isHttpUrl(url))
        return std::nullopt;
    std::lock_guard lock(mutex_);
    Handle& h = *handle_;
    if (!h.usable)
        return std::nullopt;
    h.reply.body.clear();
    // The size is set first and explicitly, so the body is sent byte for byte, zero bytes
    // included, and an empty form goes out as an empty body.
    const bool ready = curl::setUrl(h.easy, url) &&
                       curl_easy_setopt(h.easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                        static_cast<curl_off_t>(body.size())) == CURLE_OK &&
                       curl_easy_setopt(h.easy, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK;
    const CURLcode result = ready ? curl_easy_perform(h.easy) : CURLE_FAILED_INIT;
    // The handle must not keep a pointer into the caller's body.
    curl_easy_setopt(h.easy, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(h.easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    std::string reply = std::move(h.reply.body);
    h.reply.body.clear();
    if (result != CURLE_OK)
        return std::nullopt;
    return reply;
}

}  // namespace lumo
