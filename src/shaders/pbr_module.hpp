// The PBR mesh module: the shading program of src/shaders/pbr.wgsl behind
// the library texts it builds on, with the cascaded-shadow resources moved
// from bind group 2 to bind group 3 (group 2 holds image-based lighting).
#pragma once

#include <string>
#include <string_view>

namespace qv::shaders {

inline constexpr std::string_view kPbrProgramPath = "src/shaders/pbr.wgsl";

// The determinism include, the moment-shadow helpers, the cascaded-shadow
// block, the Poisson disk and shadows.wgsl, in that order and joined by LF,
// its resources in bind group 2.
std::string shadow_sampling_text();

// The shadow sampling text with every "@group(2)" made "@group(3)".
std::string pbr_shadow_text();

// The assembled module: the shadow text, the light list, the BRDF family
// (common, the nine models, the dispatch), lighting, image-based lighting,
// tone mapping and the program, joined by LF; the dispatch, lighting and
// program texts without their include lines.
std::string pbr_module();

}  // namespace qv::shaders
