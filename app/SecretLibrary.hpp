#pragma once

// The desktop keyring's library (libsecret), loaded when the program first asks the keyring
// for something rather than at every start: most runs never do. The program calls
// libsecret's functions by their own names; SecretLibrary.cpp defines them, each passing the
// call on to the library loaded on first use. They may be called only once load() has
// answered true.

namespace lumo {

class SecretLibrary {
  public:
    // The file the library is loaded from.
    static constexpr const char* kFileName = "libsecret-1.so.0";

    // True once the library is loaded; the first call loads it.
    static bool load();
};

}  // namespace lumo
