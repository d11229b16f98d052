#include "foundation/Wipe.hpp"

#include <string.h>

namespace lumo {

void wipe(void* bytes, std::size_t size) {
    if (bytes && size > 0)
        ::explicit_bzero(bytes, size);
}

void wipe(std::string& text) {
    // The room between the end and the capacity may hold what the text once was.
    text.resize(text.capacity());
    wipe(text.data(), text.size());
    text.clear();
}

}  // namespace lumo
