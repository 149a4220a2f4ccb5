// The geometry of a warm-up draw: three vertices and one instance of zeros
// in every stream of the clipmap's vertex layout, so the draw is a triangle
// with no area that compiles the program and draws nothing.
#pragma once

#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::terrain::renderer {

struct WarmUpTriangle {
    std::vector<gpu::resources::TrackedBuffer> streams;
    gpu::resources::TrackedBuffer indices;

    // Binds the streams and indices and draws the triangle.
    void draw(gpu::RenderPass& pass) const;
};

// Buffers labelled `label_prefix` + ".vertices" / ".indices".
Result<WarmUpTriangle> create_warm_up_triangle(const gpu::Device& device, const std::string& label_prefix);

}  // namespace qv::terrain::renderer
