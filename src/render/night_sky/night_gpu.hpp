// The night-sky overlay's GPU side: the pipeline that draws the instance
// records of geo/astro/night_instances as camera-facing quads, the instance
// buffer, the Moon's albedo texture and the bind group that ties them
// together. The caller brings its own camera (bind group 1, CameraUniforms)
// and colour format, so the viewer and the reference render share all of it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/core/error.hpp"
#include "geo/astro/night_instances.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::render::night_sky {

inline constexpr std::string_view kNightShaderLabel = "astro.night.shader";
inline constexpr std::string_view kNightShaderPath = "src/shaders/night_sky/night.wgsl";

// The camera block the overlay's vertex stage reads at group 1, binding 0.
struct CameraUniforms {
    std::array<float, 16> view;  // column-major
    std::array<float, 16> proj;
    std::array<float, 16> inv_view;
    std::array<float, 16> inv_proj;
    std::array<float, 3> eye_position;
    float pad0;
    std::array<float, 4> viewport;  // width, height, 1/width, 1/height (pixels)
};
static_assert(sizeof(CameraUniforms) == 288);

// Released together when the owner lets go.
struct NightGpuResources {
    gpu::BindGroupLayout layout;
    gpu::RenderPipeline pipeline;
    gpu::resources::TrackedBuffer instances;  // room for geo::astro::night::kInstanceCapacity records
    gpu::resources::TrackedTexture moon_albedo;
    gpu::TextureView moon_albedo_view;
    gpu::Sampler moon_sampler;
    gpu::BindGroup bind_group;
};

// Creates everything and uploads the albedo map; a refused creation is
// returned and what was made before it is released.
Result<NightGpuResources> create_resources(const gpu::Device& device, const gpu::Queue& queue,
                                           const gpu::BindGroupLayout& camera_layout, WGPUTextureFormat format);

// Writes the records from the start of the instance buffer and returns how
// many were written: at most the buffer's capacity (a longer list, which a
// larger catalogue would make, is cut there).
std::uint32_t write_instances(const gpu::Queue& queue, const NightGpuResources& resources,
                              std::span<const geo::astro::night::NightInstance> records);

// Draws `count` records (6 vertices each) with the night bind group at
// group 0 and the caller's camera group at 1.
void draw(gpu::RenderPass& pass, const NightGpuResources& resources, const gpu::BindGroup& camera,
          std::uint32_t count);

}  // namespace qv::render::night_sky
