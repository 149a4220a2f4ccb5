// The scene's full-frame render targets: the single-sample colour and
// normal targets and, with multisampling, their multisampled copies and the
// depth target.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/backend.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::scene {

inline constexpr WGPUTextureFormat kColorFormat = WGPUTextureFormat_RGBA8Unorm;
inline constexpr WGPUTextureFormat kNormalFormat = WGPUTextureFormat_RGBA16Float;
inline constexpr WGPUTextureFormat kDepthFormat = WGPUTextureFormat_Depth32Float;

struct Target {
    gpu::resources::TrackedTexture texture;
    gpu::TextureView view;
};

// "scene-color": rendered into, read back, sampled and written by compute.
Result<Target> create_color_texture(const gpu::Device& device, std::uint32_t width, std::uint32_t height);
// "scene-normal": normals and view depth, sampled by ambient occlusion.
Result<Target> create_normal_texture(const gpu::Device& device, std::uint32_t width, std::uint32_t height);
// Absent below two samples.
Result<std::optional<Target>> create_msaa_targets(const gpu::Device& device, std::uint32_t width,
                                                  std::uint32_t height, std::uint32_t samples);
Result<std::optional<Target>> create_msaa_normal_targets(const gpu::Device& device, std::uint32_t width,
                                                         std::uint32_t height, std::uint32_t samples);
// Rendered into and, where the backend allows a multisampled one to be bound,
// read by compute passes.
Result<Target> create_depth_target(const gpu::Device& device, gpu::Backend backend, std::uint32_t width,
                                   std::uint32_t height, std::uint32_t samples);

}  // namespace qv::scene
