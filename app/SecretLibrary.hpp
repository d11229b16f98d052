#pragma once

// The desktop keyring's library (libsecret), loaded when the program first asks the keyring
// for something rather than at every start: most runs never do. The program calls
// libsecret's functions by their own names; SecretLibrary.cpp defines them, each passing the
// call on to the library loaded on first use. Without the library, opening the Secret
// Service fails with an error saying so, and nothing else is reached.

namespace lumo {

class SecretLibrary {
  public:
    // True once the library is loaded; the first call loads it.
    static bool load();
};

}  // namespace lumo
