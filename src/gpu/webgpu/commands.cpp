/*
 * Turns the engine's descriptions of copies, passes and draws into webgpu.h structures and records
 * them through the entry points of loaded_api(). Copies, clears, timestamps and debug groups go
 * straight onto a command encoder, while draws and dispatches go through a pass object begun from
 * it. WebGPU locks the command encoder while a pass is open, so the pass has to end before
 * anything else is recorded on its parent. Arguments are forwarded without checks, and no call
 * here reports a status.
 */
#include "gpu/webgpu/commands.hpp"

#include "gpu/webgpu/wgpu_strings.hpp"

namespace qv::gpu {
namespace {

// The result carries the raw texture handle, so it is used while `region` still holds the texture.
WGPUTexelCopyTextureInfo native(const TextureRegion& region) {
    WGPUTexelCopyTextureInfo info = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
    info.texture = region.texture.get();
    info.mipLevel = region.mip_level;
    // For a 2D texture z is the first array layer, for a 3D one the first depth slice.
    info.origin = {region.x, region.y, region.z};
    info.aspect = region.aspect;
    return info;
}

WGPUTexelCopyBufferInfo native(const BufferImage& image) {
    WGPUTexelCopyBufferInfo info = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
    info.buffer = image.buffer.get();
    info.layout.offset = image.layout.offset;
    // The pitch is passed on without rounding: 100 RGBA8 texels make 400 bytes, so the caller must
    // already have laid the rows out 512 bytes apart.
    info.layout.bytesPerRow = image.layout.bytes_per_row;
    info.layout.rowsPerImage = image.layout.rows_per_image;
    return info;
}

WGPUExtent3D native(const Extent3D& size) { return WGPUExtent3D{size.width, size.height, size.depth_or_layers}; }

WGPUPassTimestampWrites native(const PassTimestamps& timestamps) {
    WGPUPassTimestampWrites writes = WGPU_PASS_TIMESTAMP_WRITES_INIT;
    writes.querySet = timestamps.queries.get();
    // The initializer marks both indices as undefined, which writes nothing; an absent one must
    // stay so, as 0 would name the first query. With beginning = 4 and no end, only query 4 is
    // written.
    if (timestamps.beginning) writes.beginningOfPassWriteIndex = *timestamps.beginning;
    if (timestamps.end) writes.endOfPassWriteIndex = *timestamps.end;
    return writes;
}

}  // namespace

CommandEncoder create_command_encoder(const Device& device, std::string_view label) {
    WGPUCommandEncoderDescriptor descriptor = WGPU_COMMAND_ENCODER_DESCRIPTOR_INIT;
    descriptor.label = to_wgpu_label(label);
    // The returned handle takes over the reference that the creation call hands out.
    return CommandEncoder(loaded_api().wgpuDeviceCreateCommandEncoder(device.get(), &descriptor));
}

// WebGPU wants both offsets and the size in multiples of 4: a copy of 12 bytes is accepted, one of
// 10 is refused.
void copy_buffer_to_buffer(const CommandEncoder& encoder, const Buffer& source, std::uint64_t source_offset,
                           const Buffer& destination, std::uint64_t destination_offset, std::uint64_t size) {
    loaded_api().wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), source.get(), source_offset, destination.get(),
                                                      destination_offset, size);
}

void copy_buffer_to_texture(const CommandEncoder& encoder, const BufferImage& source, const TextureRegion& destination,
                            const Extent3D& size) {
    // The C call takes addresses, so the converted structures are named locals that last until it
    // returns.
    const WGPUTexelCopyBufferInfo from = native(source);
    const WGPUTexelCopyTextureInfo to = native(destination);
    const WGPUExtent3D extent = native(size);
    loaded_api().wgpuCommandEncoderCopyBufferToTexture(encoder.get(), &from, &to, &extent);
}

// Only records the copy: the buffer holds the texels once the finished commands have been
// submitted and have run.
void copy_texture_to_buffer(const CommandEncoder& encoder, const TextureRegion& source, const BufferImage& destination,
                            const Extent3D& size) {
    const WGPUTexelCopyTextureInfo from = native(source);
    const WGPUTexelCopyBufferInfo to = native(destination);
    const WGPUExtent3D extent = native(size);
    loaded_api().wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &from, &to, &extent);
}

// One extent serves both sides, so the copy cannot scale.
void copy_texture_to_texture(const CommandEncoder& encoder, const TextureRegion& source,
                             const TextureRegion& destination, const Extent3D& size) {
    const WGPUTexelCopyTextureInfo from = native(source);
    const WGPUTexelCopyTextureInfo to = native(destination);
    const WGPUExtent3D extent = native(size);
    loaded_api().wgpuCommandEncoderCopyTextureToTexture(encoder.get(), &from, &to, &extent);
}

// Offset and size are multiples of 4, as for buffer copies.
void clear_buffer(const CommandEncoder& encoder, const Buffer& buffer, std::uint64_t offset, std::uint64_t size) {
    loaded_api().wgpuCommandEncoderClearBuffer(encoder.get(), buffer.get(), offset, size);
}

void push_debug_group(const CommandEncoder& encoder, std::string_view label) {
    loaded_api().wgpuCommandEncoderPushDebugGroup(encoder.get(), to_wgpu(label));
}

void pop_debug_group(const CommandEncoder& encoder) { loaded_api().wgpuCommandEncoderPopDebugGroup(encoder.get()); }

void write_timestamp(const CommandEncoder& encoder, const QuerySet& queries, std::uint32_t index) {
    loaded_api().wgpuCommandEncoderWriteTimestamp(encoder.get(), queries.get(), index);
}

// Each result is a 64-bit value: two queries resolved at offset 256 fill bytes 256 to 271.
void resolve_queries(const CommandEncoder& encoder, const QuerySet& queries, std::uint32_t first,
                     std::uint32_t count, const Buffer& destination, std::uint64_t offset) {
    loaded_api().wgpuCommandEncoderResolveQuerySet(encoder.get(), queries.get(), first, count, destination.get(),
                                                   offset);
}

// The descriptor points into `colors`, `depth` and `timestamps`, so all three have to stay alive
// and in place until the begin call returns.
RenderPass begin_render_pass(const CommandEncoder& encoder, const RenderPassSpec& spec) {
    std::vector<WGPURenderPassColorAttachment> colors;
    colors.reserve(spec.colors.size());
    for (const ColorAttachment& color : spec.colors) {
        WGPURenderPassColorAttachment attachment = WGPU_RENDER_PASS_COLOR_ATTACHMENT_INIT;
        attachment.view = color.view.get();
        // A null target means that nothing is resolved.
        attachment.resolveTarget = color.resolve_target.get();
        attachment.loadOp = color.load;
        attachment.storeOp = color.store;
        attachment.clearValue = WGPUColor{color.clear.r, color.clear.g, color.clear.b, color.clear.a};
        // The initializer's undefined slice is what a 2D view needs; an explicit 0 counts as a
        // slice and is refused there.
        if (color.depth_slice) attachment.depthSlice = *color.depth_slice;
        colors.push_back(attachment);
    }
    // Declared outside the branches below, since their addresses are used after those branches
    // end.
    WGPURenderPassDepthStencilAttachment depth = WGPU_RENDER_PASS_DEPTH_STENCIL_ATTACHMENT_INIT;
    WGPUPassTimestampWrites timestamps = WGPU_PASS_TIMESTAMP_WRITES_INIT;
    WGPURenderPassDescriptor descriptor = WGPU_RENDER_PASS_DESCRIPTOR_INIT;
    descriptor.label = to_wgpu_label(spec.label);
    descriptor.colorAttachmentCount = colors.size();
    // Taken once the vector is full: a later push_back could move the storage and leave this
    // pointer dangling.
    descriptor.colorAttachments = colors.data();
    if (spec.depth) {
        const DepthAttachment& d = *spec.depth;
        depth.view = d.view.get();
        depth.depthReadOnly = d.depth_read_only ? WGPU_TRUE : WGPU_FALSE;
        // A read-only aspect takes no load or store operation.
        if (!d.depth_read_only) {
            depth.depthLoadOp = d.depth_load;
            depth.depthStoreOp = d.depth_store;
        }
        // Set whatever the load operation is, as WebGPU reads it only for a clear.
        depth.depthClearValue = d.depth_clear;
        // Without a stencil aspect the stencil operations stay undefined, as WebGPU requires for a
        // depth-only format such as Depth32Float.
        if (d.has_stencil) {
            depth.stencilReadOnly = d.stencil_read_only ? WGPU_TRUE : WGPU_FALSE;
            if (!d.stencil_read_only) {
                depth.stencilLoadOp = d.stencil_load;
                depth.stencilStoreOp = d.stencil_store;
            }
            depth.stencilClearValue = d.stencil_clear;
        }
        descriptor.depthStencilAttachment = &depth;
    }
    if (spec.timestamps) {
        timestamps = native(*spec.timestamps);
        descriptor.timestampWrites = &timestamps;
    }
    return RenderPass(RenderPassEncoder(loaded_api().wgpuCommandEncoderBeginRenderPass(encoder.get(), &descriptor)));
}

// Ends the pass held so far before its handle is replaced; dropping it unended would leave the
// parent encoder unusable. The self-assignment test keeps a pass from ending itself. In `pass =
// begin_render_pass(...)` the right side runs first, while the old pass is still open, so on a
// shared encoder call end() beforehand.
RenderPass& RenderPass::operator=(RenderPass&& other) noexcept {
    if (this != &other) {
        end();
        encoder_ = std::move(other.encoder_);
    }
    return *this;
}

// Like the other recording methods, this uses encoder_ unchecked: after end() it is null and
// nothing more may be recorded.
void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
    loaded_api().wgpuRenderPassEncoderSetPipeline(encoder_.get(), pipeline.get());
}

// Takes one offset for each dynamic binding of the group, in order of binding number; an empty
// span passes a count of 0.
void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group,
                                std::span<const std::uint32_t> dynamic_offsets) {
    loaded_api().wgpuRenderPassEncoderSetBindGroup(encoder_.get(), index, group.get(), dynamic_offsets.size(),
                                                   dynamic_offsets.data());
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset,
                                   std::uint64_t size) {
    loaded_api().wgpuRenderPassEncoderSetVertexBuffer(encoder_.get(), slot, buffer.get(), offset, size);
}

// The offset is a multiple of the index size: 6 suits Uint16 but not Uint32.
void RenderPass::set_index_buffer(const Buffer& buffer, WGPUIndexFormat format, std::uint64_t offset,
                                  std::uint64_t size) {
    loaded_api().wgpuRenderPassEncoderSetIndexBuffer(encoder_.get(), buffer.get(), format, offset, size);
}

// Stays in force for later draws of this pass; the depth bounds lie within 0 to 1.
void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
    loaded_api().wgpuRenderPassEncoderSetViewport(encoder_.get(), x, y, width, height, min_depth, max_depth);
}

// The rectangle must fit the attachments: on a target 800 wide, x = 700 with width = 200 reaches
// 900 and is refused.
void RenderPass::set_scissor(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    loaded_api().wgpuRenderPassEncoderSetScissorRect(encoder_.get(), x, y, width, height);
}

// Matters only to pipelines that blend with a constant factor; a pass starts with all components
// at 0.
void RenderPass::set_blend_constant(const Color& color) {
    const WGPUColor native_color{color.r, color.g, color.b, color.a};
    loaded_api().wgpuRenderPassEncoderSetBlendConstant(encoder_.get(), &native_color);
}

void RenderPass::set_stencil_reference(std::uint32_t reference) {
    loaded_api().wgpuRenderPassEncoderSetStencilReference(encoder_.get(), reference);
}

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
    loaded_api().wgpuRenderPassEncoderDraw(encoder_.get(), vertex_count, instance_count, first_vertex, first_instance);
}

// base_vertex is added to each index before the vertex is fetched: index 7 with base_vertex 100
// reads vertex 107.
void RenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                              std::int32_t base_vertex, std::uint32_t first_instance) {
    loaded_api().wgpuRenderPassEncoderDrawIndexed(encoder_.get(), index_count, instance_count, first_index,
                                                  base_vertex, first_instance);
}

// The arguments are read when the GPU runs the draw, so a compute pass recorded earlier can still
// fill them.
void RenderPass::draw_indirect(const Buffer& arguments, std::uint64_t offset) {
    loaded_api().wgpuRenderPassEncoderDrawIndirect(encoder_.get(), arguments.get(), offset);
}

void RenderPass::draw_indexed_indirect(const Buffer& arguments, std::uint64_t offset) {
    loaded_api().wgpuRenderPassEncoderDrawIndexedIndirect(encoder_.get(), arguments.get(), offset);
}

// The smaller of the stored count and max_draws wins: a count of 5 with max_draws 3 draws three
// times. From offset 40 those records start at 40, 60 and 80.
void RenderPass::multi_draw_indexed_indirect_count(const Buffer& arguments, std::uint64_t offset,
                                                   const Buffer& count, std::uint64_t count_offset,
                                                   std::uint32_t max_draws) {
    loaded_api().wgpuRenderPassEncoderMultiDrawIndexedIndirectCount(encoder_.get(), arguments.get(), offset,
                                                                     count.get(), count_offset, max_draws);
}

// May be called repeatedly: the reset makes later calls, the destructor's included, return at
// once. The handle is released only after the native end call, which still needs it.
void RenderPass::end() {
    if (!encoder_) return;
    loaded_api().wgpuRenderPassEncoderEnd(encoder_.get());
    encoder_.reset();
}

ComputePass begin_compute_pass(const CommandEncoder& encoder, std::string_view label,
                               const std::optional<PassTimestamps>& timestamps) {
    // Kept at function scope because the descriptor holds its address until the begin call.
    WGPUPassTimestampWrites writes = WGPU_PASS_TIMESTAMP_WRITES_INIT;
    WGPUComputePassDescriptor descriptor = WGPU_COMPUTE_PASS_DESCRIPTOR_INIT;
    descriptor.label = to_wgpu_label(label);
    if (timestamps) {
        writes = native(*timestamps);
        descriptor.timestampWrites = &writes;
    }
    return ComputePass(ComputePassEncoder(loaded_api().wgpuCommandEncoderBeginComputePass(encoder.get(), &descriptor)));
}

// Follows the rule of RenderPass: the current pass is ended before its handle is overwritten.
ComputePass& ComputePass::operator=(ComputePass&& other) noexcept {
    if (this != &other) {
        end();
        encoder_ = std::move(other.encoder_);
    }
    return *this;
}

void ComputePass::set_pipeline(const ComputePipeline& pipeline) {
    loaded_api().wgpuComputePassEncoderSetPipeline(encoder_.get(), pipeline.get());
}

void ComputePass::set_bind_group(std::uint32_t index, const BindGroup& group,
                                 std::span<const std::uint32_t> dynamic_offsets) {
    loaded_api().wgpuComputePassEncoderSetBindGroup(encoder_.get(), index, group.get(), dynamic_offsets.size(),
                                                    dynamic_offsets.data());
}

// Counts workgroups, not items: 100 items in groups of 8 take workgroups_for(100, 8) = 12 + 1 =
// 13.
void ComputePass::dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    loaded_api().wgpuComputePassEncoderDispatchWorkgroups(encoder_.get(), x, y, z);
}

// Reads 12 bytes from `offset` when the GPU runs the dispatch.
void ComputePass::dispatch_indirect(const Buffer& arguments, std::uint64_t offset) {
    loaded_api().wgpuComputePassEncoderDispatchWorkgroupsIndirect(encoder_.get(), arguments.get(), offset);
}

// The null test keeps an explicit end() followed by destruction from ending the pass twice.
void ComputePass::end() {
    if (!encoder_) return;
    loaded_api().wgpuComputePassEncoderEnd(encoder_.get());
    encoder_.reset();
}

}  // namespace qv::gpu
