// The outcome of a check that either accepts its input or refuses it with
// a Render error, compared with what a table row of a test expects.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/core/result.hpp"

namespace qv::trace::hybrid::fixtures {

// Accepted where `expected` is empty; else refused as a Render error of
// exactly that message.
inline ::testing::AssertionResult accepted_or_refused_with(const Result<void>& checked, const std::string& expected) {
    if (expected.empty()) {
        if (checked.ok()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "refused: " << checked.error().message();
    }
    if (checked.ok()) return ::testing::AssertionFailure() << "accepted, expected the refusal: " << expected;
    if (checked.error().kind() != ErrorKind::Render)
        return ::testing::AssertionFailure() << "refused with another kind of error: " << checked.error().message();
    if (checked.error().message() != expected)
        return ::testing::AssertionFailure() << "refused with: " << checked.error().message() << "\n  expected: "
                                             << expected;
    return ::testing::AssertionSuccess();
}

}  // namespace qv::trace::hybrid::fixtures
