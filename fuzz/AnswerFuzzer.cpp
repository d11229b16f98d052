// Any reply body: decoding never fails hard, what decodes can be copied and printed (the
// depth limit holds and every string is UTF-8), and the record readers take any shape.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/TextForm.hpp"
#include "service/AnswerDecoding.hpp"

namespace {

int depthOf(const nlohmann::json& value) {
    int deepest = 0;
    if (value.is_structured()) {
        for (const auto& element : value)
            deepest = std::max(deepest, depthOf(element));
        return deepest + 1;
    }
    return 0;
}

void check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const lumo::Answer answer = lumo::decodeAnswer(body);
    if (answer) {
        check(answer->is_object() || answer->is_array());
        check(depthOf(*answer) <= lumo::kMaxAnswerDepth);
        // dump() throws on a string that is not UTF-8; the text must read back the same.
        const std::string text = answer->dump();
        check(nlohmann::json::parse(text) == *answer);
    }
    lumo::passesSuccessTest(answer);
    for (const char* key : {"r", "err", "user_id", "token", "expire"})
        lumo::textForm(lumo::answerValue(answer, key));
    for (const auto& channel : lumo::channelsFromAnswer(answer)) {
        lumo::textForm(channel->channel_id());
        lumo::intValue(channel->seq_id());
    }
    for (const auto& song : lumo::songsFromAnswer(answer)) {
        lumo::textForm(song->sid());
        lumo::intValue(song->length());
        lumo::textForm(song->url());
    }
    return 0;
}
