/*
 * Fetches one address in a single blocking call: the scheme is checked first, then a fresh handle
 * is set up, run and judged by its status, and whichever step fails ends the call with nothing.
 */
#include "service/HTTPFetch.hpp"

#include <memory>

#include "service/CurlEasy.hpp"
#include "service/HttpUrl.hpp"

namespace lumo {

std::optional<std::string> HTTPGet(const std::string& url, const HTTPGetLimits& limits) {
    if (!isHttpUrl(url))
        return std::nullopt;
    curl::ensureGlobalInit();
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(),
                                                                   curl_easy_cleanup);
    if (!easy)
        return std::nullopt;
    curl::ReplyBuffer reply;
    const curl::SafetyOptions options{limits.connectTimeoutMs, limits.totalTimeoutMs, 3,
                                      limits.maxBytes};
    // setUrl comes after applySafetyOptions, which would otherwise widen the redirect protocols
    // again for an https address.
    if (!curl::applySafetyOptions(easy.get(), options, &reply) ||
        curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L) != CURLE_OK ||
        !curl::setUrl(easy.get(), url))
        return std::nullopt;
    if (curl_easy_perform(easy.get()) != CURLE_OK)
        return std::nullopt;
    long status = 0;
    if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return std::nullopt;
    // With redirects followed, this is the status of the last reply.
    if (status < 200 || status > 299)
        return std::nullopt;
    return std::move(reply.body);
}

}  // namespace lumo
