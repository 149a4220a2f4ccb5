// Prisms of many polygon rings in one compute dispatch. The rings are made
// ready on the CPU (mesh/extrusion/vavadovoted_polygon.hpp) and packed; one
// invocation per polygon writes the CPU prism's records at the polygon's
// offsets, so each polygon's part of the result equals its CPU mesh with the
// indices shifted by the vertices before it. Everything is made for one
// call and released with it. Errors are texts, shown to callers as they are.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::render::vector_extrusion {

using Ring = std::span<const std::array<float, 2>>;

// The four read-back buffers of a submitted extrusion, not yet mapped:
// positions and normals as four floats a vertex, u32 indices, two floats of
// uv a vertex.
struct ExtrusionReadback {
    gpu::resources::TrackedBuffer positions;
    gpu::resources::TrackedBuffer indices;
    gpu::resources::TrackedBuffer normals;
    gpu::resources::TrackedBuffer uvs;
    std::uint32_t vertex_count = 0;
    std::uint32_t index_count = 0;
};


class GpuExtrusion {
public:
    // The shader module "zk.Vector.Extrusion.Shader", its bind group layout
    // and the compute pipeline; the device's refusal as its display text.
    static Result<GpuExtrusion, std::string> create(const gpu::Device& device);

    // Makes every ring ready in order ("polygon {i} failed vavadovotion (need
    // >=3 valid vertices)" for the first one refused, before any buffer is
    // made), packs them, creates the buffers and submits the dispatch and the
    // copies to the read-back buffers.
    Result<ExtrusionReadback, std::string> extrude(const gpu::Device& device, const gpu::Queue& queue,
                                                   std::span<const Ring> polygons, float height) const;

private:
    GpuExtrusion(gpu::resources::shader_registry::LabeledShaderModule shader, gpu::BindGroupLayout layout,
                 gpu::ComputePipeline pipeline)
        : shader_(std::move(shader)), layout_(std::move(layout)), pipeline_(std::move(pipeline)) {}

    gpu::resources::shader_registry::LabeledShaderModule shader_;
    gpu::BindGroupLayout layout_;
    gpu::ComputePipeline pipeline_;
};

// Maps the four buffers together after one blocking poll and copies them out;
// "Failed to map vertices|indices|normals|uvs buffer: {reason}" for a refused
// mapping, "Vertex|Index|Normal|UV map cancelled" for one never answered.
// The mesh has no tangents.
Result<mesh::TriangleMesh, std::string> read_extrusion(const gpu::Device& device, const ExtrusionReadback& readback);

}  // namespace qv::render::vector_extrusion
