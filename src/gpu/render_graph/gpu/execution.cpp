/*
 * Holds a compiled plan together with the device, the queue and the GPU objects bound to its
 * resource handles, and copies bound textures back to host memory. Binding checks the handle
 * against the plan's resources first; the pass check and the readback then look objects up in the
 * same map of bindings. A readback runs in a fixed order: find the texel block of the aspect, size
 * the padded staging buffer, record and submit the copy, map the buffer, then strip the row
 * padding. Finishing gives up the plan and everything bound, and yields the count of submitted
 * copies.
 */
#include "gpu/render_graph/gpu/execution.hpp"

#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/resources/texture_size.hpp"
#include "foundation/util/debug_text.hpp"

namespace qv::gpu::render_graph {

namespace {

using foundation::util::debug_quote;

// WebGPU requires the row pitch of a texture-to-buffer copy to be a multiple of 256 bytes.
constexpr std::uint64_t kRowAlignment = 256;

// True when the product does not fit in 64 bits. The out value is then the wrapped product, so the
// result must be checked before it is used.
bool multiply_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    return __builtin_mul_overflow(a, b, &out);
}

}  // namespace

// An undefined aspect counts as all. Combined depth-stencil formats need a single aspect named,
// since their depth and stencil are copied separately. A stencil texel is one byte in each format
// that has one, so those cases share a constant.
std::optional<gpu::resources::TexelBlock> copyable_texel_block(WGPUTextureFormat format,
                                                          WGPUTextureAspect aspect) noexcept {
    const bool all = aspect == WGPUTextureAspect_All || aspect == WGPUTextureAspect_Undefined;
    const bool depth = aspect == WGPUTextureAspect_DepthOnly;
    const bool stencil = aspect == WGPUTextureAspect_StencilOnly;
    constexpr gpu::resources::TexelBlock kStencilByte{1, 1, 1};
    switch (format) {
        case WGPUTextureFormat_Depth24Plus:
            return std::nullopt;
        case WGPUTextureFormat_Depth24PlusStencil8:
            if (stencil) return kStencilByte;
            return std::nullopt;
        case WGPUTextureFormat_Depth32FloatStencil8:
            // Depth alone is one 32-bit float per texel, without the stencil byte.
            if (depth) return gpu::resources::TexelBlock{4, 1, 1};
            if (stencil) return kStencilByte;
            return std::nullopt;
        case WGPUTextureFormat_Depth32Float:
        case WGPUTextureFormat_Depth16Unorm:
            if (all || depth) return gpu::resources::texel_block(format);
            return std::nullopt;
        case WGPUTextureFormat_Stencil8:
            if (all || stencil) return kStencilByte;
            return std::nullopt;
        default:
            if (!all) return std::nullopt;
            return gpu::resources::texel_block(format);
    }
}

// With 4-byte single texels, 100 x 50 in one layer gives 400 bytes a row, padded to 512, and 25600
// staging bytes. With 4x4 blocks of 16 bytes, 10 x 10 texels give 3 blocks across and 3 block
// rows: 48 bytes a row, padded to 256, and 768 staging bytes.
Result<ReadbackLayout> readback_layout(gpu::resources::TexelBlock block, std::uint32_t width, std::uint32_t height,
                                             std::uint32_t layers) {
    ReadbackLayout layout;
    // Partial blocks at the right and bottom edges count as whole ones. Widening to 64 bits first
    // keeps the rounding from wrapping for sizes near the 32-bit limit.
    const std::uint64_t blocks_wide = (std::uint64_t{width} + block.width - 1) / block.width;
    const std::uint64_t rows = (std::uint64_t{height} + block.height - 1) / block.height;
    layout.row_bytes = blocks_wide * block.bytes;
    const std::uint64_t padded = (layout.row_bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    // The copy names its row pitch in 32 bits.
    if (padded > std::numeric_limits<std::uint32_t>::max())
        return unexpected(Error::render("graph texture row size overflow"));
    layout.padded_row_bytes = static_cast<std::uint32_t>(padded);
    // The cast loses nothing: the number of block rows is at most the height, which is already 32
    // bits.
    layout.rows_per_image = static_cast<std::uint32_t>(rows);
    std::uint64_t image_bytes = 0;
    // The second product reads image_bytes, so it relies on the short circuit to run only after
    // the first one fitted. A zero width, height or layer count is no error here and ends as zero
    // staging bytes.
    if (multiply_overflows(padded, rows, image_bytes) ||
        multiply_overflows(image_bytes, layers, layout.staging_bytes))
        return unexpected(Error::render("graph texture readback size overflow"));
    return layout;
}

RendererGraphExecution::RendererGraphExecution(RendererGraphPlan plan, gpu::Device device, gpu::Queue queue)
    : plan_(std::move(plan)), device_(std::move(device)), queue_(std::move(queue)) {}

Result<void> RendererGraphExecution::validate_binding(const std::map<ResourceHandle, ResourceInfo>& resources,
                                                            ResourceHandle handle, bool expect_buffer) {
    auto it = resources.find(handle);
    if (it == resources.end())
        return unexpected(Error::render("cannot bind undeclared graph resource " + handle.debug_text()));
    if (is_buffer_class(it->second.desc.resource_class) != expect_buffer)
        return unexpected(Error::render("graph resource " + debug_quote(it->second.desc.label) +
                                              " type mismatch for " + handle.debug_text()));
    return {};
}

Result<void> RendererGraphExecution::bind_texture(ResourceHandle handle,
                                                        std::shared_ptr<gpu::resources::TrackedTexture> texture) {
    // Checked before the map is touched, because insert_or_assign would otherwise drop the
    // previous object even for a refused binding.
    QV_TRY(validate_binding(plan_.resources, handle, false));
    bindings_.insert_or_assign(handle, RendererGraphResource(std::move(texture)));
    return {};
}

Result<void> RendererGraphExecution::bind_buffer(ResourceHandle handle,
                                                       std::shared_ptr<gpu::resources::TrackedBuffer> buffer) {
    QV_TRY(validate_binding(plan_.resources, handle, true));
    bindings_.insert_or_assign(handle, RendererGraphResource(std::move(buffer)));
    return {};
}

Result<void> RendererGraphExecution::validate_pass_resources(std::string_view label) const {
    auto pass = plan_.pass_descs.find(label);
    if (pass == plan_.pass_descs.end())
        return unexpected(Error::render("unknown graph pass " + debug_quote(label)));
    // Reads are checked before writes, and the first handle without a binding ends the search, so
    // the error names one resource even when several are missing.
    for (const auto* list : {&pass->second.reads, &pass->second.writes}) {
        for (ResourceHandle handle : *list) {
            if (bindings_.count(handle)) continue;
            // Looked up just to name the resource in the message. A pass can list a handle that
            // was not declared, hence the fallback name.
            auto resource = plan_.resources.find(handle);
            const std::string name = resource == plan_.resources.end() ? "<unknown>" : resource->second.desc.label;
            return unexpected(Error::render("graph pass " + debug_quote(label) +
                                                  " has no bound production resource for " + debug_quote(name)));
        }
    }
    return {};
}

Result<std::vector<std::uint8_t>> RendererGraphExecution::read_texture_tight(ResourceHandle handle,
                                                                                   std::uint32_t width,
                                                                                   std::uint32_t height,
                                                                                   std::uint32_t layers,
                                                                                   WGPUTextureAspect aspect) {
    auto bound = bindings_.find(handle);
    const auto* texture_ref = bound == bindings_.end()
                                  ? nullptr
                                  : std::get_if<std::shared_ptr<gpu::resources::TrackedTexture>>(&bound->second);
    // A handle with no binding, one bound to a buffer and one bound to a null texture pointer all
    // end in this error.
    if (texture_ref == nullptr || !*texture_ref)
        return unexpected(Error::render("cannot serialize unbound graph texture " + handle.debug_text()));
    const gpu::resources::TrackedTexture& texture = **texture_ref;

    const auto block = copyable_texel_block(texture.format(), aspect);
    if (!block)
        return unexpected(Error::render("graph texture " + handle.debug_text() +
                                              " has no copyable texels in the requested aspect"));
    auto layout = readback_layout(*block, width, height, layers);
    QV_TRY(layout);
    std::vector<std::uint8_t> tight;
    // An empty copy returns an empty vector before any GPU work, so no zero-sized buffer is
    // created or mapped and the submission count stays unchanged.
    if (layout->staging_bytes == 0) return tight;

    auto staging = gpu::resources::tracked_create_buffer(device_,
                                                    gpu::readback_buffer(kTextureReadbackLabel, layout->staging_bytes));
    QV_TRY(staging);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device_, kTextureReadbackLabel);
    // The image height equals the number of block rows copied, so the layers lie back to back in
    // the buffer. The row loop below depends on that to treat them as one run of rows.
    gpu::copy_texture_to_buffer(encoder, {.texture = texture.texture(), .aspect = aspect},
                                {staging->buffer(), {0, layout->padded_row_bytes, layout->rows_per_image}},
                                {width, height, layers});
    // A copy the texture does not allow must not reach the queue: wgpu-native
    // aborts on submitting a command buffer whose recording failed.
    auto commands = gpu::finish_commands(device_, encoder);
    QV_TRY(commands);
    gpu::submit(queue_, {&*commands});
    // Counted as soon as the copy is submitted, so a readback whose mapping fails afterwards is
    // still included in the total from finish().
    readback_submissions_ += 1;
    gpu::poll(device_, gpu::PollMode::UntilIdle);

    // Declared after the staging buffer: unmapped (or cancelled) before it goes.
    auto mapping =
        gpu::BufferMapping::request(device_, staging->buffer(), gpu::MapMode::Read, 0, layout->staging_bytes);
    QV_TRY(mapping);
    // The first poll waited for the copy; this one lets the mapping request be answered. Without
    // it the outcome could still be empty when it is read on the next line.
    gpu::poll(device_, gpu::PollMode::UntilIdle);
    const std::optional<gpu::MapOutcome> outcome = mapping->outcome();
    if (!outcome) return unexpected(Error::render("readback callback failed: the mapping was never answered"));
    if (outcome->status != gpu::MapStatus::Success)
        return unexpected(Error::render("readback mapping failed: " +
                                        std::string(gpu::map_status_name(outcome->status)) + "(" +
                                        debug_quote(outcome->message) + ")"));
    const std::span<const std::uint8_t> mapped = mapping->bytes();
    if (mapped.empty()) return unexpected(Error::render("readback mapping failed: the mapped range is not readable"));
    const std::uint64_t rows = std::uint64_t{layout->rows_per_image} * layers;
    // Both products stay within 64 bits, because the tight size is at most the staging size that
    // readback_layout has already checked for overflow.
    tight.resize(layout->row_bytes * rows);
    // Source and destination advance by different strides. With 400 tight and 512 padded bytes,
    // row 3 is read at offset 1536 and written at 1200.
    for (std::uint64_t row = 0; row < rows; ++row)
        std::memcpy(tight.data() + row * layout->row_bytes, mapped.data() + row * layout->padded_row_bytes,
                    layout->row_bytes);
    return tight;
}

Result<std::uint64_t> RendererGraphExecution::finish() && {
    // The result is kept aside and tested after the releases below. Testing it here would return
    // early on a failed plan and leave the bindings, queue and device held.
    auto finished = std::move(plan_).finish();
    const std::uint64_t submissions = readback_submissions_;
    bindings_.clear();
    queue_.reset();
    device_.reset();
    QV_TRY(finished);
    return submissions;
}

}  // namespace qv::gpu::render_graph
