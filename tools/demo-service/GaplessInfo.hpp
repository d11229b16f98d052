#pragma once

#include <string>

namespace lumo::demo {

// The samples LAME puts in front of what it encodes, which an encoder's tag tells decoders
// to drop along with the padding at the end.
inline constexpr int kLameEncoderDelay = 576;

// `mp3`, an MPEG-1 Layer III stream from LAME (constant or variable bit rate) of exactly
// `samples` samples per channel, with an "Info" ("Xing" for a variable one) frame in front whose
// LAME tag gives the encoder's delay and padding: a decoder that reads it plays back those samples
// and no others, so that one song can follow another without a gap. The stream as it was when it
// cannot be read as such.
std::string withGaplessInfo(const std::string& mp3, long long samples);

}  // namespace lumo::demo
