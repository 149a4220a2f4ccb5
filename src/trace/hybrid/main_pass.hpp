// One dispatch of the hybrid kernel's `main` entry point: the resources and
// bind groups of its four groups (the terrain and reservoir slots of group 2
// hold placeholders, since `main` reads none of them), the encoded pass,
// and the mesh render that reads the colour back as 8-bit RGBA.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "trace/aov/aov_frames.hpp"
#include "trace/hybrid/frame_records.hpp"
#include "trace/hybrid/hybrid_scene.hpp"
#include "trace/hybrid/path_tracer.hpp"

namespace qv::trace::hybrid {

struct MainPassInputs {
    FrameUniforms uniforms;
    LightingUniforms lighting;
    HybridUniforms counts;
    // Two radius-0 records unless a caller wants spheres.
    std::vector<SphereRecord> spheres{2};
    // The size of the output textures: the frame's size unless a caller
    // makes them larger to see what the kernel leaves alone.
    std::uint32_t texture_width = 0;
    std::uint32_t texture_height = 0;
};

struct MainPass {
    gpu::resources::TrackedBuffer base_ubo;
    gpu::resources::TrackedBuffer hybrid_ubo;
    gpu::resources::TrackedBuffer lighting_ubo;
    gpu::resources::TrackedBuffer scene;
    gpu::resources::TrackedBuffer accum;
    gpu::resources::TrackedTexture out_tex;
    trace::aov::AovFrames aovs;
    gpu::resources::TrackedTexture dummy_height;
    gpu::resources::TrackedTexture dummy_minmax;
    gpu::resources::TrackedTexture dummy_env;
    gpu::resources::TrackedTexture dummy_albedo;
    gpu::resources::TrackedBuffer terrain_ubo;
    gpu::resources::TrackedBuffer earth_curvature_ubo;
    gpu::resources::TrackedBuffer welford;
    gpu::resources::TrackedBuffer reservoir;
    gpu::resources::TrackedBuffer reservoir_prev;
    gpu::BindGroup groups[4];
};

// Makes the resources and groups, in this order: the three uniform
// buffers, spheres, accumulation, output texture, AOV set, groups 0 and 1,
// dummy textures, terrain and curvature uniforms, placeholders, groups 2
// and 3. The scene's GPU resources must be prepared.
Result<MainPass> create_main_pass(const gpu::Device& device, const HybridPathTracer& tracer,
                                  const HybridScene& scene, const MainPassInputs& inputs);

// Records the pass "hybrid-pt-cpass": ceil(width / 8) x ceil(height / 8)
// workgroups of the frame's size. A refused pipeline is an error here.
Result<void> encode_main_pass(const gpu::CommandEncoder& encoder, const HybridPathTracer& tracer,
                              const MainPass& pass, std::uint32_t width, std::uint32_t height);

// The camera, light and image of a mesh render.
struct MeshRenderSettings {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Float3 origin{};
    CameraBasis basis;
    float fov_y = 0.0f;  // radians
    float aspect = 1.0f;
    float exposure = 1.0f;
    std::uint32_t seed = 0;
    std::uint32_t frames = 0;
    LightingModel lighting = LightingModel::Lambertian;
    float intensity = 1.0f;
    Float3 light_dir{0.0f, 1.0f, 0.0f};
    bool shadows = false;
    float shadow_intensity = 1.0f;
};

// The sizes a main pass of width x height needs checked against the
// device's limits and the memory budget before anything is made: its
// accumulation (16 bytes a pixel, bound whole) and its RGBA16F readback.
Result<void> check_main_pass_size(const gpu::Device& device, std::uint32_t width, std::uint32_t height);

// The uniform records of a mesh-only render of the scene's mesh.
MainPassInputs mesh_render_inputs(const HybridScene& scene, const MeshRenderSettings& settings);

// One `main` dispatch over the prepared scene and the copy of its colour in
// one submission, read back as tightly packed RGBA8 rows (top row first):
// each channel clamped to [0, 1], scaled by 255 and rounded, NaN 0, alpha
// 255. A failed mapping is Readback "MapAsync failed: ...".
Result<std::vector<std::uint8_t>> render_mesh(const HybridPathTracer& tracer, const HybridScene& scene,
                                              const MeshRenderSettings& settings);

}  // namespace qv::trace::hybrid
