// The viewer's sky and fog passes of a frame, through the frame camera:
// the sky into its target (and the pending snapshot's), the fog into
// "viewer.fog.output" with the mesh drawn into the sun's cascades for its
// shafts. They run on the viewer's state, whose friend they are.
#pragma once

#include <cstdint>

#include "foundation/math/matrix.hpp"
#include "gpu/webgpu/commands.hpp"

namespace qv::viewer {

class Viewer;
struct SkyCamera;

struct SkyFogPasses {
    // The fog of the frame into "viewer.fog.output" (and its history), by
    // the mode the fog settings choose; nothing while fog is off.
    static void render_fog(Viewer& v, const gpu::CommandEncoder& encoder);
    // The mesh into the sun's cascades for the fog's shafts, fitted to this
    // camera; false when there is nothing to draw them with.
    static bool render_fog_shadow_cascades(Viewer& v, const gpu::CommandEncoder& encoder,
                                           const foundation::math::Mat4& view, const foundation::math::Mat4& proj,
                                           float znear, float zfar);
    // The frame's sky and the pending snapshot's, through the frame camera.
    static void render_sky(Viewer& v, const gpu::CommandEncoder& encoder);
    static void render_snapshot_sky(Viewer& v, const gpu::CommandEncoder& encoder, std::uint32_t width,
                                    std::uint32_t height);
    // The sky camera block of the frame camera for a width x height output.
    static SkyCamera sky_camera_for(const Viewer& v, std::uint32_t width, std::uint32_t height);
};

}  // namespace qv::viewer
