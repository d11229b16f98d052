/*
 * Sorts an answer by tests whose order matters: success first, then no answer, then the two
 * refusals.
 */
#include "service/AnswerKind.hpp"

#include <algorithm>

namespace lumo {

AnswerKind kindOfAnswer(const Answer& answer, bool carriedLogin) {
    if (passesSuccessTest(answer))
        return AnswerKind::accepted;
    if (!answerValue(answer, "r"))
        return AnswerKind::none;
    // When no login values were sent, even an "invalid_token" counts as a plain refusal.
    if (carriedLogin) {
        const MaybeValue err = answerValue(answer, "err");
        if (err && err->is_string() &&
            std::ranges::find(kLoginRefusedErrors, err->get_ref<const std::string&>()) !=
                kLoginRefusedErrors.end())
            return AnswerKind::loginRefused;
    }
    return AnswerKind::refused;
}

}  // namespace lumo
