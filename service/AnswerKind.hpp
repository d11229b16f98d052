#pragma once

#include <array>
#include <string_view>

#include "service/AnswerDecoding.hpp"

namespace lumo {

// What one request to the service came to. A refusal is an answer: the service is there
// and said no, which asking again at once will not change.
enum class AnswerKind {
    accepted,      // the answer passed the success test
    refused,       // the service answered with an "r" other than the number 0
    loginRefused,  // refused because the login values the request carried do not hold
    none,          // no answer: no reply, a body that is not JSON, or JSON without an "r"
};

// The service's error texts ("err") that refuse the login values themselves: the login has
// expired or was ended elsewhere.
inline constexpr std::array<std::string_view, 2> kLoginRefusedErrors = {"not_login",
                                                                        "invalid_token"};

// How an answer is told: `carriedLogin` says whether the request carried login values, which
// only then can have been refused.
AnswerKind kindOfAnswer(const Answer& answer, bool carriedLogin);

}  // namespace lumo
