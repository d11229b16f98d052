#include "net/CurlEasy.hpp"

#include "foundation/BlockingWait.hpp"
#include "foundation/Wipe.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace lumo::net::curl {

namespace {

std::size_t appendReply(char* data, std::size_t size, std::size_t count, void* userdata) {
    auto* reply = static_cast<ReplyBuffer*>(userdata);
    const std::size_t bytes = size * count;
    if (bytes > reply->maxBytes - reply->body.size())
        return 0;  // aborts: CURLE_WRITE_ERROR
    reply->body.append(data, bytes);
    return bytes;
}

int abortWhenCancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// How often a transfer that can be given up looks at its flag while it waits for the network.
constexpr std::chrono::milliseconds kCancelCheck{50};

using MultiHandle = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;

// As curl_easy_perform, but given up within kCancelCheck of `cancelled` turning true: the
// easy interface looks at it only about once a second while it waits. The transfer's
// connection stays in `multi`'s cache when it ends.
CURLcode performCancellable(CURL* handle, CURLM* multi, const std::atomic<bool>& cancelled) {
    if (!multi || curl_multi_add_handle(multi, handle) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            result = CURLE_GOT_NOTHING;
            while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
                    result = message->data.result;
            }
            break;
        }
        if (cancelled.load())
            break;
        if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(kCancelCheck.count()), nullptr) !=
            CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    curl_multi_remove_handle(multi, handle);
    return result;
}

// libcurl's memory is wiped as it is given back: the request it builds holds the form, and
// with it the password, in a buffer of its own that it frees without clearing.
void wipingFree(void* block) {
    if (!block)
        return;
    wipe(block, ::malloc_usable_size(block));
    std::free(block);
}

void* wipingMalloc(std::size_t size) {
    return std::malloc(size);
}

void* wipingCalloc(std::size_t count, std::size_t size) {
    return std::calloc(count, size);
}

// A block that grows moves: what it held is wiped where it was.
void* wipingRealloc(void* block, std::size_t size) {
    if (!block)
        return std::malloc(size);
    const std::size_t held = ::malloc_usable_size(block);
    if (size <= held && size > 0)
        return block;
    void* moved = std::malloc(size ? size : 1);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, std::min(held, size));
    wipingFree(block);
    return moved;
}

char* wipingStrdup(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

void ensureGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, wipingMalloc, wipingFree, wipingRealloc,
                             wipingStrdup, wipingCalloc);
    });
}

bool applyLimits(CURL* handle, const TransferLimits& limits, ReplyBuffer* reply) {
    reply->maxBytes = limits.maxBytes;
    const curl_off_t maxSize = static_cast<curl_off_t>(limits.maxBytes);
    bool ok = true;
    ok = ok && curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (!limits.certificateAuthorityFile.empty())
        ok = ok && curl_easy_setopt(handle, CURLOPT_CAINFO,
                                    limits.certificateAuthorityFile.c_str()) == CURLE_OK;
    // Refuses a reply whose announced length is over the cap before any of it is read;
    // the write callback catches the rest.
    ok = ok && curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, maxSize) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendReply) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_WRITEDATA, reply) == CURLE_OK;
    if (limits.cancelled) {
        ok = ok &&
             curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, abortWhenCancelled) == CURLE_OK;
        ok = ok && curl_easy_setopt(handle, CURLOPT_XFERINFODATA, limits.cancelled) == CURLE_OK;
        ok = ok && curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    }
    return ok;
}

std::optional<Reply> performFollowing(CURL* handle, const std::string& url, RedirectScope scope,
                                      bool sendsForm, const TransferLimits& limits,
                                      ReplyBuffer* reply, CURLM* connections) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limits.totalTimeout;
    // A transfer made for a blocking call is given up with it (the program is ending).
    const std::atomic<bool>* cancelled =
        limits.cancelled ? limits.cancelled : blockingCallCancelled();
    // A transfer with no connection cache of its own closes its connections when it ends.
    MultiHandle ownConnections(nullptr, curl_multi_cleanup);
    if (cancelled && !connections) {
        ownConnections.reset(curl_multi_init());
        connections = ownConnections.get();
    }
    std::string current = url;
    for (long redirects = 0;; ++redirects) {
        const long left = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        // libcurl reads a time-out of 0 as none at all.
        if (left <= 0 || (cancelled && cancelled->load()))
            return std::nullopt;
        reply->body.clear();
        if (curl_easy_setopt(handle, CURLOPT_URL, current.c_str()) != CURLE_OK ||
            curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, left) != CURLE_OK ||
            curl_easy_setopt(
                handle, CURLOPT_CONNECTTIMEOUT_MS,
                std::min<long>(left, std::max<long>(1, limits.connectTimeout.count()))) != CURLE_OK)
            return std::nullopt;
        const CURLcode performed = cancelled ? performCancellable(handle, connections, *cancelled)
                                             : curl_easy_perform(handle);
        if (performed != CURLE_OK)
            return std::nullopt;
        long status = 0;
        char* location = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
            curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) != CURLE_OK)
            return std::nullopt;
        if (!isRedirect(status) || !location)
            return Reply{status, current};
        const std::string next(location);
        if (redirects >= limits.maxRedirects || (sendsForm && status != 307 && status != 308) ||
            !mayRedirect(current, next, scope))
            return std::nullopt;
        current = next;
    }
}

}  // namespace lumo::net::curl
