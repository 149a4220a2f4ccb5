// Named points where an automated test may make a scene-review
// re-application fail on purpose. Armed only in builds with the test hooks
// and only when the CI switch is exactly "1": an ordinary environment can
// never make a review fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/core/result.hpp"

namespace qv::viewer::scene_review {

// Success, or "injected scene-review failure: point=P matching_call=C" when
// the failure-point variable selects `point` and this is its chosen call.
Result<void, std::string> scene_review_injected_failure(std::string_view point);

// How a failure-point value reads: the point's name and which matching
// call fails (0: none). A suffix that is not ":<unsigned decimal>" belongs
// to the name, and the first call fails.
struct FailurePointSelection {
    std::string name;
    std::uint64_t call = 1;
};
FailurePointSelection parse_failure_point(std::string_view value);

}  // namespace qv::viewer::scene_review
