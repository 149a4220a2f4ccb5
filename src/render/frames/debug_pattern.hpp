// A render whose every pixel is known in advance: red = x mod 256, green =
// y mod 256, blue 64 (as linear values / 255, stored sRGB-encoded in an
// Rgba8UnormSrgb target), alpha 1. It checks the whole path from shader to
// Frame on any device.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"
#include "render/frames/frame.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::render::frames {

inline constexpr std::string_view kDebugPatternShaderLabel = "quarvex.debug-pattern.shader";

// Renders the pattern at width x height and waits for the device. A zero
// size fails with "pattern size must be positive" (InvalidArgument) before
// any GPU object is made; a texture the device refuses (too large, say)
// fails with the device's text.
Result<Frame> render_debug_pattern(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width,
                                   std::uint32_t height);

}  // namespace qv::render::frames
