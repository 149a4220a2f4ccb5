// Small scenes for the mesh renderers' tests: quads with explicit normals,
// a top-down orthographic camera, targets and their read-back.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/mesh_render/mesh_instanced_renderer.hpp"

namespace qv::render::mesh_render::testing {

// A quad at height y over [x0, x1] x [z0, z1] with one normal for all four
// corners, wound counter-clockwise as seen from above.
struct Quad {
    std::vector<VertexPN> vertices;
    std::vector<std::uint32_t> indices;
};

inline Quad flat_quad(float x0, float x1, float z0, float z1, float y, std::array<float, 3> normal) {
    Quad q;
    q.vertices = {{{x0, y, z0}, normal}, {{x1, y, z0}, normal}, {{x1, y, z1}, normal}, {{x0, y, z1}, normal}};
    q.indices = {0, 1, 2, 0, 2, 3};
    return q;
}

// Looks straight down: clip (x, y) = world (x, z), depth 0.5 - 0.25 y. Seen
// from above, a quad's counter-clockwise order in (x, z) is counter-clockwise
// on screen.
inline foundation::math::Mat4 top_down_view() { return {1, 0, 0, 0, 0, 0, -0.25f, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1}; }

// The world (x, z) under the centre of pixel (px, py) of a size x size image.
inline std::array<float, 2> pixel_world_xz(std::uint32_t px, std::uint32_t py, std::uint32_t size) {
    const float s = static_cast<float>(size);
    return {(static_cast<float>(px) + 0.5f) / s * 2.0f - 1.0f, 1.0f - (static_cast<float>(py) + 0.5f) / s * 2.0f};
}

inline constexpr std::array<float, 16> kRowMajorIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Vertex, index and instance buffers of one batch.
struct BatchData {
    gpu::Buffer vertices;
    gpu::Buffer indices;
    gpu::Buffer instances;
    std::uint32_t index_count = 0;
    std::uint32_t instance_count = 0;

    BatchBuffers view() const { return {&vertices, &indices, &instances, index_count, instance_count}; }
};

inline BatchData make_batch(const gpu::Device& device, const Quad& quad,
                            const std::vector<std::array<float, 16>>& row_major_instances) {
    BatchData b;
    b.vertices = gpu::create_buffer_init(device, {"test.vertices", gpu::bytes_of(std::span<const VertexPN>(quad.vertices)),
                                                  WGPUBufferUsage_Vertex})
                     .value();
    b.indices = gpu::create_buffer_init(
                    device, {"test.indices", gpu::bytes_of(std::span<const std::uint32_t>(quad.indices)),
                             WGPUBufferUsage_Index})
                    .value();
    std::vector<std::array<float, 16>> columns;
    for (const auto& m : row_major_instances) columns.push_back(column_major_instance(m));
    b.instances = gpu::create_buffer_init(device, {"test.instances",
                                                   gpu::bytes_of(std::span<const std::array<float, 16>>(columns)),
                                                   WGPUBufferUsage_Vertex})
                      .value();
    b.index_count = static_cast<std::uint32_t>(quad.indices.size());
    b.instance_count = static_cast<std::uint32_t>(row_major_instances.size());
    return b;
}

struct Targets {
    gpu::Texture color;
    gpu::Texture depth;
    std::uint32_t size = 0;
};

inline Targets make_targets(const gpu::Device& device, std::uint32_t size, WGPUTextureFormat format) {
    Targets t;
    t.size = size;
    t.color = gpu::create_texture(device, gpu::texture_2d("test.color", size, size, format,
                                                          WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc))
                  .value();
    t.depth = gpu::create_texture(device, gpu::texture_2d("test.depth", size, size, WGPUTextureFormat_Depth32Float,
                                                          WGPUTextureUsage_RenderAttachment))
                  .value();
    return t;
}

inline gpu::RenderPassSpec clearing_pass(const Targets& t, gpu::Color clear = {0, 0, 0, 1}) {
    gpu::RenderPassSpec spec;
    spec.label = "test.pass";
    gpu::ColorAttachment color;
    color.view = gpu::whole_view(t.color);
    color.clear = clear;
    spec.colors.push_back(std::move(color));
    gpu::DepthAttachment depth;
    depth.view = gpu::whole_view(t.depth);
    spec.depth = std::move(depth);
    return spec;
}

inline void submit_and_wait(const gpu::Device& device, const gpu::Queue& queue, const gpu::CommandEncoder& encoder) {
    const gpu::CommandBuffer commands = gpu::finish_commands(device, encoder).value();
    gpu::submit(queue, {&commands});
    gpu::poll(device, gpu::PollMode::UntilIdle);
}

// Texels as floats, four per pixel, from an Rgba8Unorm or Rgba32Float target.
inline std::vector<float> read_rgba(const gpu::Device& device, const gpu::Queue& queue, const gpu::Texture& texture,
                                    WGPUTextureFormat format) {
    const bool wide = format == WGPUTextureFormat_RGBA32Float;
    const auto bytes = gpu::read_texture(device, queue, texture, wide ? 16 : 4).value();
    std::vector<float> out;
    if (wide) {
        out.resize(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), bytes.size());
    } else {
        for (const std::uint8_t b : bytes) out.push_back(static_cast<float>(b) / 255.0f);
    }
    return out;
}

}  // namespace qv::render::mesh_render::testing
