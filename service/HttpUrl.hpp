#pragma once

#include <string_view>

namespace lumo {

// True when the address starts with "http://" or "https://" (scheme in any letter case).
// Nothing else is ever opened: no files, no other protocols.
bool isHttpUrl(std::string_view url);

}  // namespace lumo
