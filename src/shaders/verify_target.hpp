// One proof target verified on its source from the shader library, as is or
// with a guard deleted: the mutation experiments show that the verifier
// refuses a shader once the guard its contract requires is gone.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/core/result.hpp"
#include "shader_check/contract/contract_error.hpp"
#include "shader_check/verify/targets.hpp"

namespace qv::shaders::proof {

// A mutation: in the sources of targets of `module`, every occurrence of
// `guarded` becomes `unguarded`.
struct GuardMutation {
    std::string_view name;
    std::string_view module;
    std::string_view guarded;
    std::string_view unguarded;
};

// "height_range_div": the terrain's height-range divisor loses its floor;
// "pt_shade_delete_guard": the path tracer's GGX ratio loses its floor.
inline constexpr GuardMutation kHeightRangeMutation{"height_range_div", "terrain_pbr_pom",
                                                    "max(u_shading.clamp0.y - u_shading.clamp0.x, 1e-6)",
                                                    "(u_shading.clamp0.y - u_shading.clamp0.x)"};
inline constexpr GuardMutation kPtShadeGuardMutation{"pt_shade_delete_guard", "pt_shade", "u1 / max(1.0 - u1, 1e-6)",
                                                     "u1 / (1.0 - u1)"};

// The text with every non-overlapping occurrence of `from` replaced by
// `to`, scanning from the start (`from` nonempty).
std::string replace_every(std::string_view text, std::string_view from, std::string_view to);

// The source a target is verified on: its library source, with the
// height-range mutation applied when it is named and the target is of its
// module; every other mutation name changes nothing.
Result<std::string> target_source(const shader_check::verify::Target& target, std::optional<std::string_view> mutation);

// The target's verdict on target_source(); with a mutation only the height-range
// one changes anything, and only for targets of its module. An error only
// when the source cannot be obtained. `today` stands in for the clock.
Result<shader_check::verify::Verdict> verify_target(const shader_check::verify::Target& target, std::optional<std::string_view> mutation,
                              std::optional<shader_check::contract::DayNumber> today = std::nullopt);

}  // namespace qv::shaders::proof
