// Group 2 of the terrain pipelines: the environment light's maps, built (or
// reused) on the IBL object itself within its tier and size budget, and the
// small uniform block that turns and scales them for this frame.
#pragma once

#include <future>
#include <memory>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/lighting/gpu/ibl_wrapper.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// The WGSL struct IblUniforms, 16 bytes.
struct IblUniforms {
    float intensity = 0.0f;
    float sin_theta = 0.0f;
    float cos_theta = 1.0f;
    float specular_mip_count = 1.0f;
};
static_assert(sizeof(IblUniforms) == 16);

// Intensity (0 for a negative or NaN one), the rotation's sine and cosine,
// and the specular level count (at least 1).
IblUniforms ibl_uniforms(float intensity, float rotation_deg, std::uint32_t specular_mips) noexcept;

// The frame's group: the bind group with what it holds, kept for the frame.
struct IblBindGroup {
    gpu::BindGroup bind_group;
    std::shared_ptr<const gpu::resources::TrackedBuffer> uniforms;
    std::shared_ptr<const render::lighting::IblGpuResources> maps;
};

// Makes the IBL's GPU maps ready (render::lighting::IBL::ensure_gpu_resources: the
// tier by adapter, the 64 MiB size budget, the on-disk cache, reuse per
// device and tier), then builds a fresh uniform buffer
// "terrain.ibl_uniform_buffer" and bind group
// "terrain_pbr_pom.ibl_bind_group" with the scene's IBL layout. Nothing on
// the scene changes.
Result<IblBindGroup> prepare_ibl_bind_group(const TerrainScene& scene, const render::lighting::IBL& ibl);
// The same on a device with a group layout of that shape.
Result<IblBindGroup> prepare_ibl_bind_group(const gpu::Device& device, const gpu::BindGroupLayout& ibl_layout,
                                            const render::lighting::IBL& ibl);

// The environment light's maps made on a thread of their own, beside the
// frame that binds them: without a kept copy (a user's first run) they cost
// a second or more of compute work, which a first frame overlaps with the
// CPU work that makes its geometry. What the device refuses there reaches
// neither the frame's scopes nor is any of the frame's errors taken by the
// maps' scopes (gpu::SideThreadWork). When the system refuses the thread,
// the maps are made by finish() in place.
class IblMapsBeside {
public:
    explicit IblMapsBeside(const render::lighting::IBL& ibl);
    IblMapsBeside(const IblMapsBeside&) = delete;
    IblMapsBeside& operator=(const IblMapsBeside&) = delete;
    // Waits for the maps' thread: nothing outlives the call that started it.
    ~IblMapsBeside();

    // Once: waits for the maps, then makes the group as prepare_ibl_bind_group
    // does, on the calling thread.
    Result<IblBindGroup> finish(const TerrainScene& scene);
    // For side work that binds the lighting while the calling thread makes
    // the frame's inputs: waits for the maps, then makes a group of its own
    // over them (none when they failed: the frame reports that). Safe to
    // call from any thread while this object lives.
    std::optional<IblBindGroup> group_when_ready(const TerrainScene& scene) const;

private:
    const render::lighting::IBL& ibl_;
    std::shared_future<Result<std::shared_ptr<const render::lighting::IblGpuResources>>> maps_;
};

}  // namespace qv::terrain::renderer
