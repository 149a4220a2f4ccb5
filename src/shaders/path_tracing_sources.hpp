// The wavefront path tracer's shade kernel as it is compiled: its records,
// stage uniforms, scene bindings, accumulation, random numbers and frames,
// surface model and the stage itself, joined by one LF. The tracer compiles
// it and the shader proofs verify its GGX guard on the same text.
#pragma once

#include <string>
#include <string_view>

namespace qv::shaders {

inline constexpr std::string_view kPathTracingShadePath = "src/shaders/path_tracing/shade.wgsl";

std::string path_tracing_shade_kernel();

}  // namespace qv::shaders
