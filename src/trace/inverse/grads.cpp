/*
 * Sizes, creates and reads back the GPU state of one inverse evaluation, and turns the results
 * into host values. The byte-count helpers refuse sizes that overflow, so creation stops before it
 * asks the device for anything. Both readbacks take the same path: copy into a staging buffer,
 * submit, map, wait, then copy the bytes out while the mapping is alive. read_beauty uses that
 * path for a texture, whose padded rows it packs, and goes through read_buffer for the
 * accumulation buffer. The decoding, tone and upsampling functions are plain host arithmetic with
 * no GPU access.
 */
#include "trace/inverse/grads.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "foundation/util/debug_text.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/sync.hpp"
#include "trace/hybrid/half_blocks.hpp"
#include "trace/inverse/scene_gpu.hpp"

namespace qv::trace::inverse {

namespace {

// CopySrc is what lets read_buffer copy these buffers into staging, and Storage lets compute
// kernels bind them. Dropping either makes the matching WebGPU operation a validation error.
constexpr WGPUBufferUsage kStateUsage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;

// Multiplication that reports overflow instead of wrapping. The test divides the maximum by `a`
// before multiplying, so the check itself cannot overflow, and the `a != 0` guard keeps the
// division defined. A zero factor gives 0, not nullopt.
std::optional<std::uint64_t> grads_mul(std::uint64_t a, std::uint64_t b) noexcept {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::nullopt;
    return a * b;
}

// Maps the staging buffer's first `size` bytes, waits for the device and
// hands the mapped range to `take`; nothing is read unless the mapping
// succeeded and covers the range.
template <class Take>
auto grads_map_and_take(const gpu::Device& device, const gpu::resources::TrackedBuffer& staging, std::uint64_t size,
                        Take take) -> decltype(take(std::span<const std::uint8_t>{})) {
    auto mapping = gpu::BufferMapping::request(device, staging.buffer(), gpu::MapMode::Read, 0, size);
    QV_TRY(mapping);
    const std::optional<gpu::MapOutcome> outcome = mapping->wait(device);
    // An absent outcome means the wait ended without a reply, which is kept apart from a reply
    // that carries a failure status below.
    if (!outcome) return unexpected(Error::readback("inverse readback map failed: no answer"));
    if (outcome->status != gpu::MapStatus::Success)
        return unexpected(Error::readback("inverse readback map failed: " +
                                          std::string(gpu::map_status_name(outcome->status)) + "(" +
                                          foundation::util::debug_quote(outcome->message) + ")"));
    const std::span<const std::uint8_t> mapped = mapping->bytes();
    // span::first requires that the count fits the span, so this check must come before the call
    // below.
    if (mapped.size() < size)
        return unexpected(Error::readback("inverse readback map failed: the mapped range is not readable"));
    // `take` runs while the local `mapping` still exists. It must copy what it needs and not
    // return the span, which points into memory owned by the mapping.
    return take(mapped.first(size));
}

}  // namespace

// `slots` is widened to 64 bits before the 2 is added, so a value near the 32-bit maximum does not
// wrap. For 100 pixels and 4 slots this gives 100 * 6 = 600 elements and 9600 bytes. Zero pixels
// still give 16 bytes, one whole element.
std::optional<std::uint64_t> inverse_v4_bytes(std::uint64_t pixels, std::uint32_t slots) noexcept {
    const auto elements = grads_mul(pixels, std::uint64_t{slots} + 2);
    if (!elements) return std::nullopt;
    const auto bytes = grads_mul(*elements, 16);
    if (!bytes) return std::nullopt;
    return std::max<std::uint64_t>(16, *bytes);
}

// Adds four 4-byte words per texel, one per pixel and the 32-byte scalar block. For 10 texels and
// 100 pixels that is 160 + 400 + 32 = 592 bytes.
std::optional<std::uint64_t> inverse_u32_bytes(std::uint64_t pixels, std::uint64_t texels) noexcept {
    const auto texel_bytes = grads_mul(texels, 16);
    const auto pixel_bytes = grads_mul(pixels, 4);
    if (!texel_bytes || !pixel_bytes) return std::nullopt;
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    // The sum is tested by subtracting from the limit. The order matters: the first comparison
    // proves that `limit - 32 - *texel_bytes` does not go below zero when the second one evaluates
    // it.
    if (*texel_bytes > limit - 32 || *pixel_bytes > limit - 32 - *texel_bytes) return std::nullopt;
    return std::max<std::uint64_t>(4, *texel_bytes + *pixel_bytes + 32);
}

// Validates and sizes everything before the first allocation, then creates the two buffers and the
// texture in turn. A failure at any creation returns at once, and the locals made so far are
// destroyed with it.
Result<InverseBuffers> InverseBuffers::create(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width,
                                              std::uint32_t height, std::uint32_t dem_w, std::uint32_t dem_h,
                                              std::uint32_t slots, std::span<const std::uint8_t> target_rgba) {
    // Widening one factor makes the multiplication 64-bit; the product of two 32-bit values fits
    // there.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    const std::uint64_t texels = std::uint64_t{dem_w} * dem_h;
    if (width == 0 || height == 0 || target_rgba.size() != 4 * pixels)
        return unexpected(Error::render("inverse target image must hold 4*" + std::to_string(width) + "*" +
                                        std::to_string(height) + " bytes, got " +
                                        std::to_string(target_rgba.size())));
    // The kernels keep at least one history slot (max(K, 1)); so does the buffer.
    slots = std::max(slots, 1u);
    // Sizing happens after `slots` is raised to at least 1, so the count stored in the result
    // agrees with the buffer's real size.
    const auto v4_bytes = inverse_v4_bytes(pixels, slots);
    const auto u32_bytes = inverse_u32_bytes(pixels, texels);
    if (!v4_bytes || !u32_bytes) return unexpected(Error::render("inverse state buffer size overflows"));
    auto v4 = gpu::resources::tracked_create_buffer(device, {"inv-v4", *v4_bytes, kStateUsage});
    QV_TRY(v4);
    auto u32 = gpu::resources::tracked_create_buffer(device, {"inv-u32", *u32_bytes, kStateUsage});
    QV_TRY(u32);
    auto target = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("inv-target", width, height, WGPUTextureFormat_RGBA8Unorm,
                                WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding));
    QV_TRY(target);
    // The rows are uploaded tightly packed at 4 * width bytes. A queue write does not need the
    // 256-byte row alignment that read_beauty has to respect for its texture-to-buffer copy.
    gpu::write_texture(queue, {.texture = target->texture()}, target_rgba, {0, 4 * width, height}, {width, height, 1});
    return InverseBuffers{std::move(*v4), std::move(*u32), std::move(*target), pixels, texels, slots};
}

// Storage buffers cannot be mapped for reading in WebGPU, as MapRead combines with CopyDst alone,
// hence the detour through a staging buffer. The call blocks until the device has answered the
// mapping request.
Result<std::vector<std::uint8_t>> read_buffer(const gpu::Device& device, const gpu::Queue& queue,
                                              const gpu::resources::TrackedBuffer& buffer, std::uint64_t byte_count) {
    // WebGPU buffer copies work in multiples of 4 bytes, so an odd count is refused here with a
    // readable message and not left to device validation.
    if (byte_count % 4 != 0 || byte_count > buffer.size())
        return unexpected(Error::render("inverse readback of " + std::to_string(byte_count) + " bytes from a " +
                                        std::to_string(buffer.size()) +
                                        "-byte buffer: the count must be a multiple of 4 within the buffer"));
    // An empty request succeeds without creating a buffer or submitting work.
    if (byte_count == 0) return std::vector<std::uint8_t>{};
    auto staging = gpu::resources::tracked_create_buffer(device, gpu::readback_buffer("inv-readback", byte_count));
    QV_TRY(staging);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "inv-readback-enc");
    gpu::copy_buffer_to_buffer(encoder, buffer.buffer(), 0, staging->buffer(), 0, byte_count);
    auto commands = gpu::finish_commands(device, encoder);
    QV_TRY(commands);
    // The copy must be submitted before the map request. The mapping then completes after the
    // copy, so the mapped bytes are the copied ones.
    gpu::submit(queue, {&*commands});
    return grads_map_and_take(device, *staging, byte_count, [](std::span<const std::uint8_t> mapped) {
        return Result<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(mapped.begin(), mapped.end()));
    });
}

// Values that the block does not fully cover stay 0, and bytes past the first 32 are ignored. A
// 10-byte block yields two values, because the third would need bytes 8 to 11.
std::array<float, 8> decode_scalars(std::span<const std::uint8_t> block) {
    std::array<float, 8> values{};
    for (std::size_t k = 0; k < values.size() && 4 * k + 4 <= block.size(); ++k) {
        // Assembling the word by shifts gives the same result on any host byte order. Each byte is
        // widened to an unsigned 32-bit value first, so the shift by 24 cannot overflow a signed
        // int.
        const std::uint32_t bits = std::uint32_t{block[4 * k]} | std::uint32_t{block[4 * k + 1]} << 8 |
                                   std::uint32_t{block[4 * k + 2]} << 16 | std::uint32_t{block[4 * k + 3]} << 24;
        // Copies the bit pattern without converting it, so NaN and infinity arrive as the kernel
        // stored them.
        std::memcpy(&values[k], &bits, 4);
    }
    return values;
}

// Adding 0.5 before the truncating cast rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128. Positive
// infinity is clipped to 1 and gives 255.
std::uint8_t beauty_byte(float value) noexcept {
    if (std::isnan(value)) return 0;
    const float clipped = value >= 0.0f ? value : 0.0f;
    const float scaled = std::min(clipped, 1.0f) * 255.0f + 0.5f;
    // An input of 1 scales to 255.5, which the clamp lowers to 255 so that the cast stays within
    // the range of a byte.
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

// WebGPU requires the row pitch of a texture-to-buffer copy to be a multiple of 256. A width of
// 100 needs 800 bytes and gets 1024; a width of 32 needs exactly 256 and gets no padding.
std::uint64_t beauty_row_pitch(std::uint32_t width) noexcept {
    return (std::uint64_t{width} * 8 + 255) / 256 * 256;
}

std::vector<std::uint8_t> beauty_bytes_from_halves(std::span<const std::uint8_t> halves) {
    const std::vector<float> values = trace::hybrid::render_fused::decode_f16(halves, 4);
    std::vector<std::uint8_t> bytes(values.size());
    std::transform(values.begin(), values.end(), bytes.begin(), beauty_byte);
    return bytes;
}

// Performs two separate readbacks, first the output texture and then the accumulation buffer, each
// of which waits for the device. A failure in either returns its error and discards what was
// already gathered.
Result<InverseBeauty> read_beauty(const gpu::Device& device, const gpu::Queue& queue, const InverseSceneGpu& scene) {
    const std::uint32_t w = scene.width();
    const std::uint32_t h = scene.height();
    const std::uint64_t pitch = beauty_row_pitch(w);
    // The copy layout below takes the pitch as 32 bits. This check is what makes the later cast
    // lossless.
    if (pitch > std::numeric_limits<std::uint32_t>::max())
        return unexpected(Error::readback("inverse beauty row pitch exceeds u32"));
    const std::uint64_t tight = std::uint64_t{w} * 8;
    std::vector<std::uint8_t> halves;
    {
        // The enclosing block ends this staging buffer's life before read_buffer creates its own,
        // so the two are not held at the same time.
        auto staging = gpu::resources::tracked_create_buffer(device, gpu::readback_buffer("inv-tex-readback", pitch * h));
        QV_TRY(staging);
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "inv-tex-readback-enc");
        gpu::copy_texture_to_buffer(encoder, {.texture = scene.out_texture().texture()},
                                    {staging->buffer(), {0, static_cast<std::uint32_t>(pitch), h}}, {w, h, 1});
        auto commands = gpu::finish_commands(device, encoder);
        QV_TRY(commands);
        gpu::submit(queue, {&*commands});
        auto rows = grads_map_and_take(device, *staging, pitch * h, [&](std::span<const std::uint8_t> mapped) {
            std::vector<std::uint8_t> gathered;
            gathered.reserve(tight * h);
            // Drops the padding at the end of the rows. At a width of 100, the first 800 bytes of
            // each 1024-byte row are kept, leaving the tight layout that beauty_bytes_from_halves
            // expects.
            for (std::uint32_t y = 0; y < h; ++y) {
                const auto row = mapped.begin() + static_cast<std::ptrdiff_t>(pitch * y);
                gathered.insert(gathered.end(), row, row + static_cast<std::ptrdiff_t>(tight));
            }
            return Result<std::vector<std::uint8_t>>(std::move(gathered));
        });
        QV_TRY(rows);
        halves = std::move(*rows);
    }
    InverseBeauty beauty;
    beauty.rgba = beauty_bytes_from_halves(halves);
    halves.clear();

    const std::uint64_t pixels = scene.pixel_count();
    auto accum = read_buffer(device, queue, scene.accum_buffer(), 16 * pixels);
    QV_TRY(accum);
    // Without pixels the division by the pixel count would be undefined, so the mean keeps its
    // initial zeros.
    if (accum->size() >= 16 && pixels > 0) {
        // A frame count of 0 is treated as 1, which avoids dividing by zero when nothing has been
        // accumulated yet.
        const double frames = static_cast<double>(std::max<std::uint32_t>(scene.frame_count(), 1));
        std::array<double, 3> sums{};
        for (std::uint64_t p = 0; p < pixels; ++p) {
            float lanes[4];
            // memcpy reads four floats from a byte vector without breaking alignment or aliasing
            // rules. The fourth lane is loaded but takes no part in the mean.
            std::memcpy(lanes, accum->data() + 16 * p, 16);
            // Summing in double keeps small contributions from being lost over many pixels. With 4
            // frames, an accumulated lane of 2.0 contributes 0.5.
            for (std::size_t c = 0; c < 3; ++c) sums[c] += static_cast<double>(lanes[c]) / frames;
        }
        for (std::size_t c = 0; c < 3; ++c) beauty.mean_rgb[c] = static_cast<float>(sums[c] / static_cast<double>(pixels));
    }
    return beauty;
}

UpsampleTap upsample_tap(std::uint32_t index, std::uint32_t src, std::uint32_t dst) noexcept {
    UpsampleTap tap;
    tap.f = (static_cast<float>(index) + 0.5f) * static_cast<float>(src) / static_cast<float>(dst) - 0.5f;
    const float lower = std::floor(tap.f);
    // A negative position occurs near the first edge when upsampling. It is handled before the
    // cast, because converting a negative float to unsigned is undefined.
    tap.i0 = lower < 0.0f ? 0u : static_cast<std::uint32_t>(lower);
    tap.i1 = std::min(src - 1, tap.i0 + 1);
    // Clamping repeats the edge cell. From 2 cells to 4, index 0 has f = -0.25, so its weight
    // becomes 0 and cell 0 is used alone. At the far end i0 and i1 are the same cell, so the
    // weight makes no difference.
    tap.w = std::clamp(tap.f - static_cast<float>(tap.i0), 0.0f, 1.0f);
    return tap;
}

std::vector<float> upsample3(std::span<const float> source, std::uint32_t src_w, std::uint32_t src_h,
                             std::uint32_t dst_w, std::uint32_t dst_h) {
    std::vector<float> out(std::size_t{3} * dst_w * dst_h, 0.0f);
    // A zero source dimension or a source that is too short yields a grid of zeros in the
    // requested size, not an error. The test also keeps upsample_tap's non-zero `src` precondition
    // and the unchecked indexing below in bounds.
    if (src_w == 0 || src_h == 0 || source.size() < std::size_t{3} * src_w * src_h) return out;
    const auto src = [&](std::uint32_t y, std::uint32_t x, std::uint32_t c) {
        return source[std::size_t{3} * (std::size_t{y} * src_w + x) + c];
    };
    for (std::uint32_t i = 0; i < dst_h; ++i) {
        const UpsampleTap row = upsample_tap(i, src_h, dst_h);
        const std::uint32_t y0 = row.i0, y1 = row.i1;
        const float wy = row.w;
        for (std::uint32_t k = 0; k < dst_w; ++k) {
            const UpsampleTap column = upsample_tap(k, src_w, dst_w);
            const std::uint32_t x0 = column.i0, x1 = column.i1;
            const float wx = column.w;
            for (std::uint32_t c = 0; c < 3; ++c) {
                // Blends along x in both rows, then blends the two results along y. The weights
                // add up to 1, so a constant grid keeps its value. Neighbours 0 and 4 with wx =
                // 0.25 give 1.
                out[std::size_t{3} * (std::size_t{i} * dst_w + k) + c] =
                    (src(y0, x1, c) * wx + src(y0, x0, c) * (1.0f - wx)) * (1.0f - wy) +
                    (src(y1, x1, c) * wx + src(y1, x0, c) * (1.0f - wx)) * wy;
            }
        }
    }
    return out;
}

}  // namespace qv::trace::inverse
