#include "net/HTTPGet.hpp"

#include <memory>

#include "net/CurlEasy.hpp"
#include "net/WebAddress.hpp"

namespace lumo::net {

namespace {

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A handle for an http or https address with the limits set, its reply going to `reply`;
// null for any other address, or when libcurl cannot make or set one.
EasyHandle prepared(const std::string& url, const TransferLimits& limits,
                    curl::ReplyBuffer* reply) {
    EasyHandle none(nullptr, curl_easy_cleanup);
    if (!isWebAddress(url))
        return none;
    curl::ensureGlobalInit();
    EasyHandle easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy || !curl::applyLimits(easy.get(), limits, reply))
        return none;
    return easy;
}

}  // namespace

std::optional<std::string> HTTPGet(const std::string& url, const TransferLimits& limits) {
    curl::ReplyBuffer reply;
    const EasyHandle easy = prepared(url, limits, &reply);
    if (!easy || curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L) != CURLE_OK)
        return std::nullopt;
    const std::optional<curl::Reply> result = curl::performFollowing(
        easy.get(), url, RedirectScope::AnyWebAddress, false, limits, &reply);
    if (!result || result->status < 200 || result->status > 299)
        return std::nullopt;
    return std::move(reply.body);
}

}  // namespace lumo::net
