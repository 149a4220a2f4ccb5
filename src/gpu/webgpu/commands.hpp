// Recording GPU commands: encoders, copies between buffers and textures,
// clears, timestamps and debug groups, render passes with their colour and
// depth attachments and draw calls, and compute passes with their
// dispatches. Recording never fails on the spot: what the device refuses
// surfaces when the encoder is finished (finish_commands in gpu/webgpu/sync.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::gpu {

CommandEncoder create_command_encoder(const Device& device, std::string_view label = {});

// A buffer seen as texel rows, for copies to and from textures (the row
// pitch of an encoder copy is a multiple of 256 bytes).
struct BufferImage {
    Buffer buffer;
    TexelLayout layout;
};

void copy_buffer_to_buffer(const CommandEncoder& encoder, const Buffer& source, std::uint64_t source_offset,
                           const Buffer& destination, std::uint64_t destination_offset, std::uint64_t size);
void copy_buffer_to_texture(const CommandEncoder& encoder, const BufferImage& source, const TextureRegion& destination,
                            const Extent3D& size);
void copy_texture_to_buffer(const CommandEncoder& encoder, const TextureRegion& source, const BufferImage& destination,
                            const Extent3D& size);
void copy_texture_to_texture(const CommandEncoder& encoder, const TextureRegion& source,
                             const TextureRegion& destination, const Extent3D& size);
// Zeros [offset, offset + size) of the buffer (kWholeSize: to its end).
void clear_buffer(const CommandEncoder& encoder, const Buffer& buffer, std::uint64_t offset = 0,
                  std::uint64_t size = kWholeSize);

// Debug groups name the commands between them in captures and validation
// messages; they nest and must balance within the encoder.
void push_debug_group(const CommandEncoder& encoder, std::string_view label);
void pop_debug_group(const CommandEncoder& encoder);

// A timestamp between passes (needs wgpu-native's timestamps-inside-
// encoders feature besides timestamp queries).
void write_timestamp(const CommandEncoder& encoder, const QuerySet& queries, std::uint32_t index);
// Copies `count` query results from `first` into the buffer (QueryResolve
// usage, offset a multiple of 256).
void resolve_queries(const CommandEncoder& encoder, const QuerySet& queries, std::uint32_t first,
                     std::uint32_t count, const Buffer& destination, std::uint64_t offset);

// Timestamps a pass writes at its beginning and its end (either may be left out).
struct PassTimestamps {
    QuerySet queries;
    std::optional<std::uint32_t> beginning;
    std::optional<std::uint32_t> end;
};

struct Color {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 0.0;
};

struct ColorAttachment {
    TextureView view;
    // A single-sampled view the multisampled `view` is resolved into.
    TextureView resolve_target;
    WGPULoadOp load = WGPULoadOp_Clear;
    WGPUStoreOp store = WGPUStoreOp_Store;
    Color clear;
    // The slice of a 3D view to draw into.
    std::optional<std::uint32_t> depth_slice;
};

struct DepthAttachment {
    TextureView view;
    WGPULoadOp depth_load = WGPULoadOp_Clear;
    WGPUStoreOp depth_store = WGPUStoreOp_Store;
    float depth_clear = 1.0f;
    bool depth_read_only = false;
    // Only for formats with a stencil aspect.
    bool has_stencil = false;
    WGPULoadOp stencil_load = WGPULoadOp_Clear;
    WGPUStoreOp stencil_store = WGPUStoreOp_Store;
    std::uint32_t stencil_clear = 0;
    bool stencil_read_only = false;
};

struct RenderPassSpec {
    std::string label;
    std::vector<ColorAttachment> colors;
    std::optional<DepthAttachment> depth;
    std::optional<PassTimestamps> timestamps;
};

// A render pass being recorded; it ends when end() is called or when it goes.
class RenderPass {
public:
    RenderPass(RenderPass&& other) noexcept = default;
    RenderPass& operator=(RenderPass&& other) noexcept;
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;
    ~RenderPass() { end(); }

    void set_pipeline(const RenderPipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> dynamic_offsets = {});
    void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0,
                           std::uint64_t size = kWholeSize);
    void set_index_buffer(const Buffer& buffer, WGPUIndexFormat format, std::uint64_t offset = 0,
                          std::uint64_t size = kWholeSize);
    void set_viewport(float x, float y, float width, float height, float min_depth = 0.0f, float max_depth = 1.0f);
    void set_scissor(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    void set_blend_constant(const Color& color);
    void set_stencil_reference(std::uint32_t reference);

    void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
              std::uint32_t first_instance = 0);
    void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1, std::uint32_t first_index = 0,
                      std::int32_t base_vertex = 0, std::uint32_t first_instance = 0);
    // Arguments from a buffer (Indirect usage): 4 u32 for draw, 5 for draw_indexed.
    void draw_indirect(const Buffer& arguments, std::uint64_t offset = 0);
    void draw_indexed_indirect(const Buffer& arguments, std::uint64_t offset = 0);
    // Up to `max_draws` indexed draws whose 20-byte argument records follow
    // each other from `offset`; how many are drawn is the u32 at
    // `count_offset` of `count` (Indirect usage on both). Needs the device's
    // multi-draw-indirect-count feature.
    void multi_draw_indexed_indirect_count(const Buffer& arguments, std::uint64_t offset, const Buffer& count,
                                           std::uint64_t count_offset, std::uint32_t max_draws);

    void end();

private:
    friend RenderPass begin_render_pass(const CommandEncoder&, const RenderPassSpec&);
    explicit RenderPass(RenderPassEncoder encoder) noexcept : encoder_(std::move(encoder)) {}
    RenderPassEncoder encoder_;
};

RenderPass begin_render_pass(const CommandEncoder& encoder, const RenderPassSpec& spec);

// A compute pass being recorded; it ends when end() is called or when it goes.
class ComputePass {
public:
    ComputePass(ComputePass&& other) noexcept = default;
    ComputePass& operator=(ComputePass&& other) noexcept;
    ComputePass(const ComputePass&) = delete;
    ComputePass& operator=(const ComputePass&) = delete;
    ~ComputePass() { end(); }

    void set_pipeline(const ComputePipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> dynamic_offsets = {});
    void dispatch(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1);
    // Three u32 workgroup counts from a buffer (Indirect usage).
    void dispatch_indirect(const Buffer& arguments, std::uint64_t offset = 0);

    void end();

private:
    friend ComputePass begin_compute_pass(const CommandEncoder&, std::string_view, const std::optional<PassTimestamps>&);
    explicit ComputePass(ComputePassEncoder encoder) noexcept : encoder_(std::move(encoder)) {}
    ComputePassEncoder encoder_;
};

ComputePass begin_compute_pass(const CommandEncoder& encoder, std::string_view label = {},
                               const std::optional<PassTimestamps>& timestamps = std::nullopt);

// Workgroups needed to cover `size` items with groups of `group_size`.
constexpr std::uint32_t workgroups_for(std::uint32_t size, std::uint32_t group_size) noexcept {
    return group_size == 0 ? 0 : size / group_size + (size % group_size != 0 ? 1 : 0);
}

}  // namespace qv::gpu
