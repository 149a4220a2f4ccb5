// The vertex of the flat sheets drawn inside the scene's main pass (the
// ground plane and the water surface): 32 bytes, position at 0, uv at 12,
// normal at 20, read by their shaders at locations 0, 1 and 2. It is a
// vertex of the engine's triangle mesh (mesh/triangle_mesh: a position, a
// uv, a normal) interleaved in the order the shaders read.
#pragma once

namespace qv::render::ground_plane {

struct SurfaceVertex {
    float position[3];
    float uv[2];
    float normal[3];
};
static_assert(sizeof(SurfaceVertex) == 32);

}  // namespace qv::render::ground_plane
