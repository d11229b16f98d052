/*
 * Prepares a libcurl easy handle for a bounded transfer whose reply lands in a ReplyBuffer.
 * applySafetyOptions sets the limits and registers appendReply, which libcurl then calls with the
 * pieces of the body as they arrive. setUrl has to come after it, since it narrows the redirect
 * protocols that applySafetyOptions leaves at http and https. The buffer must outlive the
 * transfer, as the handle holds a bare pointer to it.
 */
#include "service/CurlEasy.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>

namespace lumo::curl {

namespace {

std::size_t appendReply(char* data, std::size_t size, std::size_t count, void* userdata) {
    auto* reply = static_cast<ReplyBuffer*>(userdata);
    const std::size_t bytes = size * count;
    // Subtracting avoids an overflow in the sum, as long as the body is within maxBytes: with a
    // cap of 10 and 8 bytes held, 2 more fit and 3 abort.
    if (bytes > reply->maxBytes - reply->body.size())
        return 0;  // aborts: CURLE_WRITE_ERROR
    reply->body.append(data, bytes);
    return bytes;
}

}  // namespace

void ensureGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool applySafetyOptions(CURL* handle, const SafetyOptions& options, ReplyBuffer* reply) {
    reply->maxBytes = options.maxBytes;
    const curl_off_t maxSize = static_cast<curl_off_t>(options.maxBytes);
    bool ok = true;
    // Each step runs only if the ones before it succeeded, so the first refusal leaves the rest
    // unset.
    ok = ok && curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_MAXREDIRS, options.maxRedirects) == CURLE_OK;
    ok = ok &&
         curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    // Refuses a reply whose announced length is over the cap before any of it is read;
    // the write callback catches the rest.
    ok = ok && curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, maxSize) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendReply) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_WRITEDATA, reply) == CURLE_OK;
    return ok;
}

const char* redirectProtocolsFor(const std::string& url) {
    constexpr std::string_view https = "https://";
    const bool secure = url.size() >= https.size() &&
                        std::equal(https.begin(), https.end(), url.begin(), [](char a, char b) {
                            // tolower is undefined for a negative char, hence the cast. Only the
                            // address is folded, since the prefix is lower case already.
                            return a == std::tolower(static_cast<unsigned char>(b));
                        });
    return secure ? "https" : "http,https";
}

bool setUrl(CURL* handle, const std::string& url) {
    return curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocolsFor(url)) ==
               CURLE_OK;
}

}  // namespace lumo::curl
