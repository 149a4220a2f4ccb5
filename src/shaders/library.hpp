// The engine's WGSL shader library, embedded from src/shaders at build time.
// Texts are named by their repository path, such as
// "src/shaders/includes/determinism.wgsl".
#pragma once

#include <optional>
#include <string>
#include <span>
#include <string_view>

#include "shaders/embedded_text.hpp"

namespace qv::shaders {

// Every library text, sorted by path (generated source).
std::span<const EmbeddedText> library_texts() noexcept;

// The library text stored under the path, or nothing.
std::optional<std::string_view> library_text(std::string_view path) noexcept;

// The text every deterministic shader is assembled after.
inline constexpr std::string_view kDeterminismIncludePath = "src/shaders/includes/determinism.wgsl";

// The host-written cascaded-shadow block (ShadowCascade, CsmUniforms), the
// one text every shadow-sampling program takes it from.
inline constexpr std::string_view kCsmUniformsPath = "src/shaders/includes/csm_uniforms.wgsl";

// The shadow filters' Poisson disk, the one table every shadow-sampling
// program takes its sample points from.
inline constexpr std::string_view kPoissonDiskPath = "src/shaders/outdoor_lighting/poisson_disk.wgsl";

// The Hosek-Wilkie sky model's channel, the one text every sky program
// evaluates it from (assembled after the determinism include).
inline constexpr std::string_view kHosekWilkieIncludePath = "src/shaders/includes/hosek_wilkie.wgsl";

// The analytic sky models every sky kernel evaluates, assembled after the
// Hosek-Wilkie include and one of the two up axes: the terrain's world is
// Z-up, the viewer's Y-up.
inline constexpr std::string_view kAnalyticSkyPath = "src/shaders/outdoor_lighting/analytic_sky.wgsl";
inline constexpr std::string_view kSkyUpZPath = "src/shaders/outdoor_lighting/sky_up_z.wgsl";
inline constexpr std::string_view kSkyUpYPath = "src/shaders/outdoor_lighting/sky_up_y.wgsl";

// What the height field's ambient-occlusion and sun-visibility kernels of
// both renderers share: the output texel's uv, the scene height of a sample
// and the marching azimuth.
inline constexpr std::string_view kHeightfieldMarchPath = "src/shaders/outdoor_lighting/heightfield_march.wgsl";

// The overlay image's halo, the altitude ramp and the contour lines, the one
// text the full-screen overlay compositor and the terrain drape take them
// from.
inline constexpr std::string_view kOverlayLayersPath = "src/shaders/overlay/overlay_layers.wgsl";

// The text under a path the engine itself names. Texts are embedded at
// build time, so a missing one is a fault of the build (std::logic_error),
// not of the caller.
std::string_view required_text(std::string_view path);

// The determinism include, one newline, then the text under the path.
std::string with_determinism_include(std::string_view path);

}  // namespace qv::shaders
