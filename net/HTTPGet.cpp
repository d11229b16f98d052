#include "net/HTTPGet.hpp"

#include <memory>

#include "net/CurlEasy.hpp"
#include "net/WebAddress.hpp"

namespace lumo::net {

namespace {

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

EasyHandle makeHandle() {
    curl::ensureGlobalInit();
    return EasyHandle(curl_easy_init(), curl_easy_cleanup);
}

}  // namespace

std::optional<std::string> HTTPGet(const std::string& url, const TransferLimits& limits) {
    if (!isWebAddress(url))
        return std::nullopt;
    const EasyHandle easy = makeHandle();
    if (!easy)
        return std::nullopt;
    curl::ReplyBuffer reply;
    if (!curl::applyLimits(easy.get(), limits, &reply) ||
        curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L) != CURLE_OK)
        return std::nullopt;
    const std::optional<curl::Reply> result = curl::performFollowing(
        easy.get(), url, RedirectScope::AnyWebAddress, false, limits, &reply);
    if (!result || result->status < 200 || result->status > 299)
        return std::nullopt;
    return std::move(reply.body);
}

std::optional<std::string> finalAddress(const std::string& url, const TransferLimits& limits) {
    if (!isWebAddress(url))
        return std::nullopt;
    const EasyHandle easy = makeHandle();
    if (!easy)
        return std::nullopt;
    curl::ReplyBuffer reply;
    TransferLimits headLimits = limits;
    headLimits.maxBytes = 0;  // a HEAD reply has no body; its announced length is the stream's
    if (!curl::applyLimits(easy.get(), headLimits, &reply) ||
        curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L) != CURLE_OK)
        return std::nullopt;
    const std::optional<curl::Reply> result = curl::performFollowing(
        easy.get(), url, RedirectScope::AnyWebAddress, false, headLimits, &reply);
    if (!result)
        return std::nullopt;
    return result->url;
}

}  // namespace lumo::net
