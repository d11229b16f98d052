#pragma once

// libcurl pieces shared by the service's transports; not part of the service's interface.

#include <cstddef>
#include <string>

#include <curl/curl.h>

namespace lumo::curl {

// libcurl's global set-up, done once per process whichever thread asks first.
void ensureGlobalInit();

struct ReplyBuffer {
    std::string body;
    std::size_t maxBytes = 0;
};

struct SafetyOptions {
    long connectTimeoutMs = 0;
    long totalTimeoutMs = 0;
    long maxRedirects = 0;
    std::size_t maxBytes = 0;
};

// Time-outs, redirects limited to http and https, TLS verification, no signals, and a
// write callback into `reply` that aborts the transfer once the body passes its cap.
// False when libcurl refused one of them; the handle must not be used then.
bool applySafetyOptions(CURL* handle, const SafetyOptions& options, ReplyBuffer* reply);

// The protocols a redirect from `url` may lead to: from https only https, so that a
// redirect can never send a form (a password among them) on in the clear.
const char* redirectProtocolsFor(const std::string& url);

// Sets the URL of the next transfer and the redirects it allows.
bool setUrl(CURL* handle, const std::string& url);

}  // namespace lumo::curl
