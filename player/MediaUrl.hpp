#pragma once

#include <string_view>

namespace lumo {

// True for an address the media player may stream: "http://" or "https://" (scheme in any
// letter case), a non-empty host, and no spaces or control characters. A song's address
// comes from the network, so nothing else is opened: no files, no other protocols.
bool isPlayableUrl(std::string_view url);

}  // namespace lumo
