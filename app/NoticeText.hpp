#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumo {

// A text from the service made fit for a desktop notice: one line of at most kLongest
// characters (whole ones, the last an ellipsis when it was cut), without control
// characters, and without the direction overrides, embeddings and isolates that would turn
// the rest of the notice around with it. Right-to-left text and its marks stay. A byte that
// is not UTF-8 becomes U+FFFD.
class NoticeText {
  public:
    static constexpr std::size_t kLongest = 200;

    static std::string of(std::string_view text);
};

}  // namespace lumo
