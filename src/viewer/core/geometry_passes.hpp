// The viewer's mesh passes: the geometry stage of a frame, the mesh into
// the G-buffer, the object overlay, the geometry camera and the geometry
// bind group the passes draw with. They run on the viewer's state (its
// mesh and geometry managers, effects and targets), whose friend they are.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "viewer/core/gate_flags.hpp"

namespace qv::viewer {

class Viewer;

struct GeometryPasses {
    // The G-buffer, effects and composite of one frame onto `surface`;
    // the gates say which of its inputs were there.
    static GateFlags render_geometry_stage(Viewer& v, const gpu::CommandEncoder& encoder,
                                           const gpu::TextureView& surface, bool snapshot_active);
    // The geometry bind group over the albedo (an empty one made first when
    // there is none); nothing when it exists or there is no geometry layout.
    static Result<void> ensure_geom_bind_group(Viewer& v);
    // The same over a white albedo; a failure leaves the group missing.
    static void ensure_geometry_bind_group_fallback(Viewer& v);
    // The geometry camera buffer and the effects' camera for this view,
    // model and projection; the view-projection becomes the previous one.
    static void upload_geometry_camera(Viewer& v, const foundation::math::Mat4& view,
                                       const foundation::math::Mat4& model, const foundation::math::Mat4& proj);
    // The mesh into the three G-buffer targets over `depth_view` (all
    // cleared), with the geometry pipeline and bind group, which must exist;
    // without a mesh the targets are only cleared.
    static void record_geometry_pass(Viewer& v, const gpu::CommandEncoder& encoder, std::string_view label,
                                     const gpu::TextureView& depth_view);
    // The moved mesh over `colour` with the overlay pipeline (nothing for
    // the identity transform or without the pipeline or bind group).
    static void render_object_overlay(Viewer& v, const gpu::CommandEncoder& encoder, const gpu::TextureView& colour,
                                      const gpu::TextureView& depth, bool load_depth, std::uint32_t width,
                                      std::uint32_t height);
    // The mesh with the pipeline and the geometry bind group: indexed when
    // it has indices.
    static void draw_mesh(const Viewer& v, gpu::RenderPass& pass, const gpu::RenderPipeline& pipeline);
    // The same with another group 0 (the depth-only passes').
    static void draw_mesh(const Viewer& v, gpu::RenderPass& pass, const gpu::RenderPipeline& pipeline,
                          const gpu::BindGroup& group);
};

}  // namespace qv::viewer
