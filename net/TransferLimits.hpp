#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include "foundation/Timings.hpp"

namespace lumo::net {

// What one transfer may cost, redirects included. The defaults are the service's.
struct TransferLimits {
    std::chrono::milliseconds connectTimeout = timing::kConnect;
    // Without a cap on the whole transfer one silent server would freeze the window.
    std::chrono::milliseconds totalTimeout = timing::kServiceRequest;
    // A longer body counts as no reply.
    std::size_t maxBytes = std::size_t{4} << 20;
    long maxRedirects = 3;
    // Certificate authorities to verify TLS peers against, as a PEM file; empty means the
    // system's store. Verification is never turned off.
    std::string certificateAuthorityFile = {};
    // When set, the transfer is given up soon after this turns true (within a twentieth of a
    // second), and counts as no reply.
    const std::atomic<bool>* cancelled = nullptr;
};

}  // namespace lumo::net
