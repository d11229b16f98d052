/*
 * Sorts web addresses from other text by running them through libcurl's URL parser. parse() is the
 * gate: the public functions reach it directly or through originOf(), and a null handle from it
 * becomes false or an absent value. The checks on origins and redirects compare the normalised
 * parts that originOf() gives, not the raw text. No state is kept between calls, so each one
 * parses its text anew.
 */
#include "net/WebAddress.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace lumo::net {

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Absent when libcurl reports an error, which includes a part the address does not have. The text
// libcurl hands out belongs to the caller, so it is copied before curl_free releases it.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned int flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text)
        return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

// Changes only ASCII letters, so the result does not depend on the locale.
std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The parsed address, or nothing when it is not an http or https address with a host.
UrlHandle parse(std::string_view url) {
    UrlHandle handle(curl_url(), curl_url_cleanup);
    // The text must hold no NUL byte: libcurl would read only up to it.
    if (!handle || url.find('\0') != std::string_view::npos)
        return UrlHandle(nullptr, curl_url_cleanup);
    // A string_view need not end in a NUL, which libcurl's C interface needs.
    const std::string text(url);
    // With no flags libcurl guesses no scheme, so text without one fails here and the search for a
    // colon below finds one.
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return UrlHandle(nullptr, curl_url_cleanup);
    const std::optional<std::string> scheme = part(handle.get(), CURLUPART_SCHEME);
    const std::optional<std::string> host = part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty() || (*host == "[]"))
        return UrlHandle(nullptr, curl_url_cleanup);
    const std::string s = lowered(*scheme);
    if (s != "http" && s != "https")
        return UrlHandle(nullptr, curl_url_cleanup);
    // libcurl forgives a missing or extra slash after the scheme ("http:/host",
    // "http:///host"); an address from the network that needs forgiving is refused.
    const std::size_t colon = text.find(':');
    if (text.compare(colon, 3, "://") != 0 || (text.size() > colon + 3 && text[colon + 3] == '/'))
        return UrlHandle(nullptr, curl_url_cleanup);
    return handle;
}

}  // namespace

bool isWebAddress(std::string_view url) {
    return parse(url) != nullptr;
}

std::optional<std::string> baseAddress(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return std::nullopt;
    std::string address(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
    // Even an empty query or fragment would end up amid the paths appended.
    if (address.find_first_of("?#") != std::string::npos)
        return std::nullopt;
    const UrlHandle handle = parse(address);
    if (!handle || part(handle.get(), CURLUPART_USER) || part(handle.get(), CURLUPART_PASSWORD) ||
        part(handle.get(), CURLUPART_OPTIONS))
        return std::nullopt;
    while (address.back() == '/')
        address.pop_back();
    return address;
}

std::optional<Origin> originOf(std::string_view url) {
    const UrlHandle handle = parse(url);
    if (!handle)
        return std::nullopt;
    const std::optional<std::string> scheme = part(handle.get(), CURLUPART_SCHEME);
    const std::optional<std::string> host = part(handle.get(), CURLUPART_HOST);
    const std::optional<std::string> port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port)
        return std::nullopt;
    return Origin{lowered(*scheme), lowered(*host), *port};
}

bool sameOrigin(std::string_view a, std::string_view b) {
    const std::optional<Origin> first = originOf(a);
    const std::optional<Origin> second = originOf(b);
    // Both must be present: two absent optionals would compare equal.
    return first && second && *first == *second;
}

bool isSecureWebAddress(std::string_view url) {
    const std::optional<Origin> origin = originOf(url);
    return origin && origin->scheme == "https";
}

bool mayRedirect(std::string_view from, std::string_view to, RedirectScope scope) {
    const std::optional<Origin> source = originOf(from);
    const std::optional<Origin> target = originOf(to);
    if (!source || !target)
        return false;
    if (source->scheme == "https" && target->scheme != "https")
        return false;
    // Within SameOrigin even a step up from http to https is refused, as the scheme differs.
    return scope == RedirectScope::AnyWebAddress || *source == *target;
}

}  // namespace lumo::net
