#pragma once

#include <string_view>

#include "net/WebAddress.hpp"

namespace lumo {

// True for an address the media player may stream: a web address. A song's address comes
// from the network, so nothing else is opened: no files, no other protocols.
inline bool isPlayableUrl(std::string_view url) {
    return net::isWebAddress(url);
}

}  // namespace lumo
