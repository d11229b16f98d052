#include "tools/demo-service/GaplessInfo.hpp"

#include <cstdint>

namespace lumo::demo {
namespace {

constexpr int kSamplesPerFrame = 1152;
constexpr int kBitrates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kRates[] = {44100, 48000, 32000};
// The Xing header's fields that follow: frame count, byte count and seek table.
constexpr uint32_t kInfoFlags = 0x1 | 0x2 | 0x4;
constexpr int kTocEntries = 100;
constexpr int kLameTagSize = 36;
// Where the 12-bit delay and padding stand within the LAME tag.
constexpr int kLameDelayOffset = 21;

struct FrameHeader {
    int bitrateIndex = 0, rateIndex = 0;
    bool padded = false, mono = false;
    bool read(const std::string& bytes, size_t at) {
        if (at + 4 > bytes.size())
            return false;
        const auto b = [&](size_t k) { return uint8_t(bytes[at + k]); };
        // MPEG-1 Layer III, with or without a CRC.
        if (b(0) != 0xff || (b(1) & 0xfe) != 0xfa)
            return false;
        bitrateIndex = b(2) >> 4;
        rateIndex = (b(2) >> 2) & 3;
        padded = (b(2) >> 1) & 1;
        mono = (b(3) >> 6) == 3;
        return bitrateIndex != 0 && bitrateIndex != 15 && rateIndex != 3;
    }
    size_t size() const {
        return size_t(144 * kBitrates[bitrateIndex] * 1000 / kRates[rateIndex] + (padded ? 1 : 0));
    }
};

void putBigEndian(std::string& out, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + size_t(i)] = char((value >> (8 * (bytes - 1 - i))) & 0xff);
}

}  // namespace

std::string withGaplessInfo(const std::string& mp3, long long samples) {
    FrameHeader first;
    if (!first.read(mp3, 0))
        return mp3;
    long long frames = 0;
    bool variable = false;  // the frames' bit rates differ: VBR
    for (size_t at = 0;; ++frames) {
        FrameHeader header;
        if (!header.read(mp3, at))
            break;
        variable = variable || header.bitrateIndex != first.bitrateIndex;
        at += header.size();
    }
    const long long padding = frames * kSamplesPerFrame - kLameEncoderDelay - samples;
    if (padding < 0 || padding > 0xfff)
        return mp3;

    // The Info frame has the first frame's header, unpadded, and no audio: its side
    // information is zero and the header's fields stand where audio would begin.
    // A variable stream may begin with a frame too small for the tag: the Info frame then
    // takes the least bit rate that holds it.
    FrameHeader info = first;
    info.padded = false;
    const size_t tagAt = 4 + (info.mono ? 17 : 32);
    const size_t tagEnd = tagAt + 16 + kTocEntries + kLameTagSize;
    while (info.size() < tagEnd && info.bitrateIndex < 14)
        ++info.bitrateIndex;
    std::string frame(info.size(), '\0');
    frame.replace(0, 4, mp3.substr(0, 4));
    frame[2] = char((uint8_t(frame[2]) & 0x0d) | (info.bitrateIndex << 4));
    size_t at = tagAt;
    frame.replace(at, 4, variable ? "Xing" : "Info");
    putBigEndian(frame, at + 4, kInfoFlags, 4);
    putBigEndian(frame, at + 8, uint32_t(frames), 4);
    putBigEndian(frame, at + 12, uint32_t(mp3.size() + frame.size()), 4);
    at += 16;
    for (int i = 0; i < kTocEntries; ++i)
        frame[at + size_t(i)] = char(i * 256 / kTocEntries);
    at += kTocEntries;
    if (at + kLameTagSize > frame.size())
        return mp3;
    frame.replace(at, 9, "LAME3.100");
    putBigEndian(frame, at + kLameDelayOffset,
                 uint32_t(kLameEncoderDelay) << 12 | uint32_t(padding), 3);
    return frame + mp3;
}

}  // namespace lumo::demo
