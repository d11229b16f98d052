#pragma once

// LUMO_UNDER_ADDRESS_SANITIZER is defined in a build with AddressSanitizer: GCC says so by
// a macro, Clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define LUMO_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMO_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
