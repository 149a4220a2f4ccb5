/*
 * Copies a texture into host memory and waits until the bytes are there. read_texture_sync is the
 * common path: it plans the copy without GPU work, records it into a staging buffer, submits, maps
 * the buffer and strips the row padding. The other read functions add a stricter format check or
 * turn the bytes into floats or integers. Row lengths exist in two forms throughout, padded for
 * the device and unpadded for the result, and mixing them up would shear the image.
 */
#include "gpu/readback/texture_readback.hpp"

#include <bit>
#include <limits>
#include <stdexcept>

#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/readback/texture_formats.hpp"
#include "foundation/util/le_bytes.hpp"
#include "foundation/util/debug_text.hpp"
#include "foundation/util/half_float.hpp"

namespace qv::gpu::readback {
namespace {

// The largest length to which 255 can be added without wrapping a u32. It is 4294967040, itself a
// multiple of 256.
constexpr std::uint32_t kLargestAlignableRow = std::numeric_limits<std::uint32_t>::max() - 255;

Error readback_error(const char* text) { return Error::readback(text); }

// Reads every word as little-endian whatever the host's byte order, then reinterprets the bits, so
// NaN payloads and integers are not converted by value. One to three bytes left over at the end
// would be dropped.
template <class T>
std::vector<T> little_endian_words(const std::vector<std::uint8_t>& bytes) {
    static_assert(sizeof(T) == 4);
    std::vector<T> out(bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = std::bit_cast<T>(foundation::util::load_le<std::uint32_t>(bytes.data() + 4 * i));
    }
    return out;
}

}  // namespace

// Rounds up to WebGPU's 256-byte row alignment for buffer copies: 260 gives 515 / 256 = 2 and so
// 512, while 256 stays 256. A length too large throws instead of returning an error, so code with
// unchecked input must compare with kLargestAlignableRow first, as the plan below does.
std::uint32_t align_copy_bpr(std::uint32_t bytes) {
    if (bytes > kLargestAlignableRow) throw std::logic_error("Padded texture row exceeds u32");
    return (bytes + 255u) / 256u * 256u;
}

// Copies out the few properties the plan looks at, so that planning needs neither a texture nor a
// device.
TextureFacts texture_facts(const gpu::resources::TrackedTexture& texture) noexcept {
    return TextureFacts{texture.size().width, texture.size().height, texture.sample_count(), texture.format(),
                        texture.usage()};
}

// Computes the layout first and then checks it against the texture and the device. With several
// things wrong at once, the order of the checks decides which message the caller sees.
Result<CopyLayout> plan_texture_readback(const TextureFacts& texture, std::uint32_t width,
                                               std::uint32_t height, WGPUTextureFormat expected,
                                               std::uint64_t max_buffer_size) {
    // Must come before the block arithmetic, where width - 1 and height - 1 would wrap at zero.
    if (width == 0 || height == 0) return unexpected(readback_error("Texture transfer dimensions must be > 0"));
    const auto block_or_reason = whole_texel_copy_block(expected);
    if (const auto* reason = std::get_if<NoWholeTexelCopy>(&block_or_reason)) {
        return unexpected(readback_error(*reason == NoWholeTexelCopy::AspectNotInFormat
                                             ? "Texture aspect does not belong to this format"
                                             : "Texture aspect has no defined copy size"));
    }
    const gpu::resources::TexelBlock block = std::get<gpu::resources::TexelBlock>(block_or_reason);

    CopyLayout layout;
    // A ceiling division that cannot overflow: width 10 with 4-wide blocks gives 9 / 4 + 1 = 3
    // columns.
    layout.block_columns = (width - 1) / block.width + 1;
    layout.block_rows = (height - 1) / block.height + 1;
    const std::uint64_t unpadded = std::uint64_t{layout.block_columns} * block.bytes;
    if (unpadded > std::numeric_limits<std::uint32_t>::max())
        return unexpected(readback_error("Texture row exceeds u32"));
    layout.unpadded_bytes_per_row = static_cast<std::uint32_t>(unpadded);
    if (layout.unpadded_bytes_per_row > kLargestAlignableRow)
        return unexpected(readback_error("Padded texture row exceeds u32"));
    layout.padded_bytes_per_row = align_copy_bpr(layout.unpadded_bytes_per_row);
    // The last row is counted with its padding too. A 100x50 Rgba8Unorm read has rows of 400 bytes
    // padded to 512, so staging takes 25600 bytes and the result 20000.
    layout.staging_size = std::uint64_t{layout.padded_bytes_per_row} * layout.block_rows;
    layout.result_size = std::uint64_t{layout.unpadded_bytes_per_row} * layout.block_rows;

    if (texture.format != expected) {
        // Any texture of single 4-byte texels reads as Rgba8Unorm, bytes as
        // stored (an sRGB target, a packed float, a 32-bit depth).
        const auto texture_block = whole_texel_copy_block(texture.format);
        const auto* plain = std::get_if<gpu::resources::TexelBlock>(&texture_block);
        const bool four_byte_texels = plain && plain->bytes == 4 && plain->width == 1 && plain->height == 1;
        // The leniency goes one way: an R32Float texture may be read as Rgba8Unorm, but a
        // Depth32Float texture read as R32Float is refused.
        if (expected != WGPUTextureFormat_RGBA8Unorm || !four_byte_texels)
            return unexpected(readback_error("Texture readback format mismatch"));
    }
    if (width > texture.width || height > texture.height)
        return unexpected(readback_error("Readback exceeds texture dimensions"));
    // WebGPU does not copy multisampled textures to buffers; the samples have to be resolved into
    // a single-sample texture first.
    if (texture.sample_count != 1) return unexpected(readback_error("Readback requires a resolved texture"));
    if ((texture.usage & WGPUTextureUsage_CopySrc) == 0)
        return unexpected(readback_error("Texture requires COPY_SRC for readback"));
    // Compares the padded size, because that is what the staging buffer has to hold.
    if (layout.staging_size > max_buffer_size) return unexpected(readback_error("Readback exceeds device buffer limit"));
    return layout;
}

// Blocks the calling thread until the mapping is settled. The result has tight rows in the stored
// byte order, and `label` names the staging buffer.
Result<std::vector<std::uint8_t>> read_texture_sync(const gpu::Device& device, const gpu::Queue& queue,
                                                    const gpu::resources::TrackedTexture& texture, std::uint32_t width,
                                                    std::uint32_t height, WGPUTextureFormat expected,
                                                    std::string_view label) {
    auto limits = gpu::device_limits(device);
    QV_TRY(limits);
    auto planned = plan_texture_readback(texture_facts(texture), width, height, expected, limits->max_buffer_size);
    QV_TRY(planned);
    const CopyLayout layout = *planned;

    auto staging =
        gpu::resources::tracked_create_buffer(device, gpu::readback_buffer(std::string(label), layout.staging_size));
    QV_TRY(staging);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "texture-readback-copy");
    gpu::copy_texture_to_buffer(encoder, {.texture = texture.texture()},
                                {staging->buffer(), {0, layout.padded_bytes_per_row, layout.block_rows}},
                                {width, height, 1});
    // The checks above leave the copy nothing to refuse; should the device
    // refuse it all the same, the command buffer must not be submitted.
    auto commands = gpu::finish_commands(device, encoder);
    QV_TRY(commands);
    // The submission has to precede the map request: mapping waits for work already submitted, so
    // the mapped bytes then include this copy.
    gpu::submit(queue, {&*commands});

    // Declared after the staging buffer, so it unmaps before the buffer and
    // its booking go, on every path.
    auto mapping = gpu::BufferMapping::request(device, staging->buffer(), gpu::MapMode::Read, 0, layout.staging_size);
    QV_TRY(mapping);
    const std::optional<gpu::MapOutcome> outcome = mapping->wait(device);
    // A cancelled callback gets its own message; the other failures are reported with the status
    // name and the quoted device message.
    if (outcome->status == gpu::MapStatus::CallbackCancelled)
        return unexpected(readback_error("Buffer mapping callback lost"));
    if (outcome->status != gpu::MapStatus::Success) {
        return unexpected(Error::readback("Buffer mapping failed: " +
                                          std::string(gpu::map_status_name(outcome->status)) + "(" +
                                          foundation::util::debug_quote(outcome->message) + ")"));
    }
    const std::span<const std::uint8_t> padded = mapping->bytes();
    if (padded.empty()) return unexpected(readback_error("Buffer mapping failed: the mapped range is not readable"));
    // Walks the mapped rows in place: one copy per row into the result.
    return gpu::tight_rows_from_padded(padded, layout.block_columns, layout.block_rows,
                                       layout.unpadded_bytes_per_row / layout.block_columns);
}

// Stricter than read_texture_sync: the texture must have exactly the requested format, so the
// 4-byte reinterpretation is out of reach here. Its checks run before the plan's so that the
// messages can name the formats and the sample count.
Result<std::vector<std::uint8_t>> read_texture_tight(const gpu::Device& device, const gpu::Queue& queue,
                                                     const gpu::resources::TrackedTexture& texture, std::uint32_t width,
                                                     std::uint32_t height, WGPUTextureFormat format) {
    if (width == 0 || height == 0) return unexpected(readback_error("readback size must be positive"));
    if (texture.sample_count() != 1) {
        return unexpected(Error::readback("readback requires single-sample texture (sample_count=1), got " +
                                          std::to_string(texture.sample_count())));
    }
    if (texture.format() != format) {
        return unexpected(Error::readback("texture format mismatch: texture=" + texture_format_name(texture.format()) +
                                          ", requested=" + texture_format_name(format)));
    }
    if (!is_rgba8_family(format) && format != WGPUTextureFormat_RGBA16Float) {
        return unexpected(Error::readback("read_texture_tight only supports RGBA8/BGRA8/RGBA16F formats, got " +
                                          texture_format_name(format)));
    }
    return read_texture_sync(device, queue, texture, width, height, format, "quarvex-readback-staging");
}

// Returns four floats per texel, alpha included, whichever of the two formats is read.
Result<std::vector<float>> read_hdr_texture(const gpu::Device& device, const gpu::Queue& queue,
                                            const gpu::resources::TrackedTexture& texture, std::uint32_t width,
                                            std::uint32_t height, WGPUTextureFormat format) {
    if (format != WGPUTextureFormat_RGBA16Float && format != WGPUTextureFormat_RGBA32Float)
        return unexpected(readback_error("Unsupported HDR format for readback"));
    auto bytes = read_texture_sync(device, queue, texture, width, height, format, "hdr_readback.hdr_staging");
    QV_TRY(bytes);
    // 32-bit channels only need their bytes reassembled; 16-bit ones have to be widened.
    if (format == WGPUTextureFormat_RGBA32Float) return little_endian_words<float>(*bytes);
    return foundation::util::halves_to_floats(*bytes);
}

Result<std::vector<float>> read_r32_float_texture(const gpu::Device& device, const gpu::Queue& queue,
                                                  const gpu::resources::TrackedTexture& texture, std::uint32_t width,
                                                  std::uint32_t height) {
    auto bytes = read_texture_sync(device, queue, texture, width, height, WGPUTextureFormat_R32Float,
                                   "hdr_readback.r32_staging");
    QV_TRY(bytes);
    return little_endian_words<float>(*bytes);
}

// Like read_r32_float_texture, but the words stay integers, so values above 2^24 keep all their
// bits.
Result<std::vector<std::uint32_t>> read_r32_uint_texture(const gpu::Device& device, const gpu::Queue& queue,
                                                         const gpu::resources::TrackedTexture& texture,
                                                         std::uint32_t width, std::uint32_t height) {
    auto bytes = read_texture_sync(device, queue, texture, width, height, WGPUTextureFormat_R32Uint,
                                   "hdr_readback.r32uint_staging");
    QV_TRY(bytes);
    return little_endian_words<std::uint32_t>(*bytes);
}

}  // namespace qv::gpu::readback
