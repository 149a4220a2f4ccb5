// The viewer's G-buffer geometry pass and object overlay: one bind group
// layout (camera, albedo texture and sampler), one pipeline layout, the
// camera buffer both passes write, and the two render pipelines over the
// mesh vertex format. The geometry pipeline writes the effects manager's
// three G-buffer colour targets; the overlay blends onto the surface.
#pragma once

#include <optional>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/screen_space/gbuffer.hpp"

namespace qv::viewer {

// The WGSL `Camera` block: view (already times the model) and projection.
struct GeometryCamera {
    foundation::math::Mat4 view = foundation::math::Mat4::identity();
    foundation::math::Mat4 proj = foundation::math::Mat4::identity();
};
static_assert(sizeof(GeometryCamera) == 128);

struct GeometryPipelines {
    gpu::BindGroupLayout layout;        // "viewer.gbuf.geom.bgl"
    gpu::PipelineLayout pipeline_layout;  // "viewer.gbuf.geom.pl"
    std::optional<gpu::RenderPipeline> geometry;  // "viewer.gbuf.geom.pipeline"
    std::optional<gpu::RenderPipeline> overlay;   // "viewer.object_overlay.pipeline"
    gpu::resources::TrackedBuffer camera;    // "viewer.gbuf.cam", 128 bytes
};

// In the fixed order: camera buffer, layout, geometry shader and pipeline,
// overlay shader and pipeline. A refused pipeline is recorded and left out;
// only the buffer (or a layout) failing is an error.
Result<GeometryPipelines> create_geometry_pipelines(const gpu::Device& device,
                                                    const render::screen_space::GBufferConfig& gbuffer,
                                                    WGPUTextureFormat surface_format);

}  // namespace qv::viewer
