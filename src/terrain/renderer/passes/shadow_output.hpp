// What the shadow pass hands to the forward pass through the frame run.
#pragma once

#include <memory>
#include <optional>

#include "render/camera/mat4.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include <vector>

#include "render/shadows/uniforms.hpp"
#include "terrain/params/terrain_camera.hpp"

namespace qv::terrain::renderer {

// The shadow pass's result, read by the forward pass.
struct ShadowSetup {
    render::camera::Mat4 view;
    render::camera::Mat4 projection;
    // Group 3 of the terrain pipelines; absent when shadows are disabled
    // (bind the scene's no-op shadow group then).
    std::optional<gpu::BindGroup> bind_group;
    foundation::math::Vec3 eye{};
    float z_scale = 1.0f;
    float height_min = 0.0f;
    // What the group refers to, kept for as long as the group.
    std::shared_ptr<const gpu::resources::TrackedBuffer> csm_storage;
    // The block that buffer holds, and whether this frame drew every
    // cascade layer as a copy of the first, for the program's variant.
    render::shadows::CsmUniforms csm_block{};
    bool layers_equal = false;
    std::optional<gpu::TextureView> shadow_view, moment_view;
    // The inputs of the caster depth this frame drew, for the shadow state
    // once the frame's commands are submitted (none when it drew nothing or
    // its inputs cannot be named).
    std::optional<std::vector<std::uint8_t>> drawn_caster_inputs;
};

}  // namespace qv::terrain::renderer
