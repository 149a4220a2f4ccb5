// The wavefront path tracer's shade kernel as it is compiled: its records,
// frame block, scene bindings, accumulation, random numbers and frames,
// surface model and the stage itself, joined by one LF. The tracer compiles
// it and the shader proofs verify its GGX guard on the same text.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qv::shaders {

inline constexpr std::string_view kPathTracingShadePath = "src/shaders/path_tracing/shade.wgsl";

std::string path_tracing_shade_kernel();

// The per-frame uniform block of every path tracer, as stored.
inline constexpr std::string_view kFrameUniformsPath = "src/shaders/path_tracing/frame_uniforms.wgsl";
// The wavefront stages' binding of it.
inline constexpr std::string_view kWavefrontUniformsPath = "src/shaders/path_tracing/uniforms.wgsl";

// The block as the wavefront tracer declares it: word 3 named `spp` instead
// of `aov_flags`. The stored text holds that member's line once; otherwise
// the build is at fault (std::logic_error).
std::string wavefront_frame_block();

// The texts under the paths joined by one LF, the wavefront's frame block
// in front of its binding.
std::string join_wavefront_texts(std::span<const std::string_view> paths);

}  // namespace qv::shaders
