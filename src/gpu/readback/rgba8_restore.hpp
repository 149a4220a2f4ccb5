// Putting bare RGBA8 pixels onto the device and reading them back: how the
// render cache shows that a cached image restores exactly on the current
// device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu::readback {

inline constexpr std::string_view kRgba8RestoreSizeMessage =
    "DIZUVIZUZ RGBA8 restore requires width*height*4 tightly packed bytes";

// The refusal of restore_rgba8 on its own, for callers that check the size
// before they get hold of a device.
Result<void> check_rgba8_restore_size(std::size_t bytes, std::uint32_t width, std::uint32_t height);

// `pixels` holds `height` rows of `width` pixels, four bytes each, without
// filler. A zero size or another length is refused (InvalidArgument, the
// message above) before any GPU work. Otherwise the pixels go into a tracked
// RGBA8 texture "dizuvizuz.portable.restore.rgba8" and are read back as tight
// rows; a texture the device cannot hold fails with the creation's error
// before anything is written, a failed readback with the readback's.
Result<std::vector<std::uint8_t>> restore_rgba8(const gpu::Device& device, const gpu::Queue& queue,
                                                std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                std::uint32_t height);

}  // namespace qv::gpu::readback
