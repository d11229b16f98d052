#pragma once

namespace lumo {

// The client's one setting: scheme and host of the radio service's web API, no trailing "/".
inline constexpr const char* kDefaultServiceBaseAddress = "https://www.douban.com";

}  // namespace lumo
