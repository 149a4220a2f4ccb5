// The viewer's mesh on the GPU and beside it: the uploaded buffers with the
// CPU copy picking reads, the albedo picture the geometry passes sample, and
// the object transform the mesh is drawn under.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/math/vector.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::viewer {

struct ObjectTransform {
    foundation::math::DVec3 translation{0.0, 0.0, 0.0};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
    foundation::math::Vec3 scale{1.0f, 1.0f, 1.0f};
};

// The uploaded mesh: its GPU buffers and the CPU copy picking reads (the
// positions and indices only; no other attribute is kept).
struct ViewerMesh {
    std::optional<gpu::resources::TrackedBuffer> vertex_buffer;
    std::optional<gpu::resources::TrackedBuffer> index_buffer;
    std::uint32_t index_count = 0;
    std::uint32_t vertex_count = 0;
    mesh::TriangleMesh cpu_copy;
};

// The albedo the geometry passes sample, with its sampler.
struct GeometryAlbedo {
    std::optional<gpu::resources::TrackedTexture> texture;
    gpu::TextureView view;
    gpu::Sampler sampler;
};

}  // namespace qv::viewer
