#pragma once

#include <cstddef>
#include <string>

namespace lumo {

// Overwrites every byte the text holds, the spare room past its end too, and empties it: a
// password it held does not stay behind in memory that is freed for reuse. The overwriting
// is not left out as a dead store.
void wipe(std::string& text);

// The same for bytes the caller owns.
void wipe(void* bytes, std::size_t size);

// Wipes the text it watches when it goes, however the scope is left: for a password read
// for one use.
class ScopedWipe {
  public:
    explicit ScopedWipe(std::string& text) : text_(text) {}
    ~ScopedWipe() { wipe(text_); }
    ScopedWipe(const ScopedWipe&) = delete;
    ScopedWipe& operator=(const ScopedWipe&) = delete;

  private:
    std::string& text_;
};

}  // namespace lumo
