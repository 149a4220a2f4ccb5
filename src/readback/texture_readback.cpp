/*
 * Copies a texture from the GPU into tightly packed bytes or numbers on the CPU, blocking the
 * calling thread until the data is there. The public readers narrow the accepted formats and pass
 * the work to read_texture_sync, which first has plan_texture_readback check the request and lay
 * out the rows. It then copies into a staging buffer, maps it and strips the row padding. The
 * reader and the mapping callback share the staging buffer and a one-result channel through shared
 * pointers, so neither depends on the other's lifetime.
 */
#include "readback/texture_readback.hpp"

#include <atomic>
#include <bit>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "gpu/device.hpp"
#include "gpu/sync.hpp"
#include "gpu/texture_readback.hpp"
#include "gpu/wgpu_strings.hpp"
#include "util/half_float.hpp"
#include "readback/texture_formats.hpp"
#include "util/debug_text.hpp"

namespace qv::readback {
namespace {

// The largest row that can be rounded up to a multiple of 256 without leaving 32 bits. It is
// 4294967040, itself a multiple of 256; adding 255 to it gives exactly the 32-bit maximum, and one
// byte more would wrap.
constexpr std::uint32_t kLargestAlignableRow = std::numeric_limits<std::uint32_t>::max() - 255;

// The staging buffer together with its mapping state, shared by the reading
// thread and the mapping callback. Whichever of them lets go last unmaps a
// mapped buffer, so the buffer is unmapped exactly when it was mapped, even
// when the reader returns early; then the tracked buffer leaves the ledger.
struct StagingLease {
    // The reader moves Idle to MapRequested, and the callback moves that to Mapped or MapFailed.
    // Only Mapped makes the destructor unmap.
    enum State : std::uint8_t { Idle = 0, MapRequested = 1, Mapped = 2, MapFailed = 3 };

    explicit StagingLease(resources::TrackedBuffer staging) : buffer(std::move(staging)) {}
    // Copying is deleted because two leases for one buffer would each try to unmap it. Sharing
    // goes through shared_ptr instead.
    StagingLease(const StagingLease&) = delete;
    StagingLease& operator=(const StagingLease&) = delete;
    // The body runs before the members are destroyed, so the unmap happens while the buffer still
    // exists.
    ~StagingLease() {
        if (state.load() == Mapped) gpu::loaded_api().wgpuBufferUnmap(buffer.buffer().get());
    }

    resources::TrackedBuffer buffer;
    std::atomic<std::uint8_t> state{Idle};
};

// The message is an owned string because the view given to a WebGPU callback is valid only during
// the callback, while the reader looks at it later.
struct MapOutcome {
    WGPUMapAsyncStatus status;
    std::string message;
};

// A single-use channel from the callback to the reader.
struct MapChannel {
    std::mutex mutex;
    std::optional<MapOutcome> outcome;
};

// Allocated for one map request and passed through the callback's user pointer. It gives the
// callback its own references to the lease and the channel, so both stay valid even if the reader
// has already gone.
struct CallbackShare {
    std::shared_ptr<StagingLease> lease;
    std::shared_ptr<MapChannel> channel;
};

// Records the mapping result and then wakes the reader by filling the channel. The order matters:
// the state is stored and the callback's lease dropped before the outcome is published, so once
// the reader sees an outcome it holds the last lease, and the unmapping happens on its thread.
void on_staging_mapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void*) {
    // Takes back ownership of the object allocated for the request, so it is freed here on every
    // path. Being declared before the lock, it is destroyed after it, and the channel's mutex is
    // therefore unlocked before its last reference can go.
    std::unique_ptr<CallbackShare> share(static_cast<CallbackShare*>(userdata1));
    share->lease->state.store(status == WGPUMapAsyncStatus_Success ? StagingLease::Mapped : StagingLease::MapFailed);
    share->lease.reset();
    std::lock_guard lock(share->channel->mutex);
    share->channel->outcome = MapOutcome{status, gpu::to_string(message)};
}

const char* map_status_name(WGPUMapAsyncStatus status) {
    switch (status) {
        case WGPUMapAsyncStatus_Success: return "Success";
        case WGPUMapAsyncStatus_CallbackCancelled: return "CallbackCancelled";
        case WGPUMapAsyncStatus_Error: return "Error";
        case WGPUMapAsyncStatus_Aborted: return "Aborted";
        default: return "Unknown";
    }
}

RenderError readback_error(const char* text) { return RenderError::readback(text); }

// Builds each 32-bit value from four bytes, lowest first, so the result does not depend on the
// host's byte order or on alignment. The bytes 00 00 80 3F become 0x3F800000, which is 1.0 as a
// float. The casts come before the shifts because a byte would otherwise be promoted to a signed
// int.
template <class T>
std::vector<T> little_endian_words(const std::vector<std::uint8_t>& bytes) {
    static_assert(sizeof(T) == 4);
    std::vector<T> out(bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint32_t word = static_cast<std::uint32_t>(bytes[4 * i]) |
                                   static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
                                   static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 |
                                   static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
        out[i] = std::bit_cast<T>(word);
    }
    return out;
}

}  // namespace

// Rounds a row up to the 256-byte multiple that WebGPU requires for texture-to-buffer copies: 400
// becomes 655 / 256 * 256 = 512, and 512 stays 512. A row too long to round is a caller's error
// and throws, so callers with untrusted sizes must test against kLargestAlignableRow first.
std::uint32_t align_copy_bpr(std::uint32_t bytes) {
    if (bytes > kLargestAlignableRow) throw std::logic_error("Padded texture row exceeds u32");
    return (bytes + 255u) / 256u * 256u;
}

// Reduces the texture to plain values, so that planning needs no device or live texture.
TextureFacts texture_facts(const resources::TrackedTexture& texture) noexcept {
    return TextureFacts{texture.size().width, texture.size().height, texture.sample_count(), texture.format(),
                        texture.usage()};
}

// Checks a readback and computes its layout without touching the GPU. For 300 x 2 texels of RGBA8
// the tight row is 1200 bytes and the padded row 1280, giving a staging size of 2560 and a result
// of 2400. When several things are wrong, the order of the checks decides which message the caller
// gets.
RenderResult<CopyLayout> plan_texture_readback(const TextureFacts& texture, std::uint32_t width,
                                               std::uint32_t height, WGPUTextureFormat expected,
                                               std::uint64_t max_buffer_size) {
    if (width == 0 || height == 0) return unexpected(readback_error("Texture transfer dimensions must be > 0"));
    const auto block_or_reason = whole_texel_copy_block(expected);
    if (const auto* reason = std::get_if<NoWholeTexelCopy>(&block_or_reason)) {
        return unexpected(readback_error(*reason == NoWholeTexelCopy::AspectNotInFormat
                                             ? "Texture aspect does not belong to this format"
                                             : "Texture aspect has no defined copy size"));
    }
    const resources::TexelBlock block = std::get<resources::TexelBlock>(block_or_reason);

    CopyLayout layout;
    // Divides rounding up, so a partly covered block counts as a whole one: 10 texels in blocks 4
    // wide give 9 / 4 + 1 = 3. Subtracting first avoids the overflow that adding to a large width
    // could cause, and relies on the zero check above.
    layout.block_columns = (width - 1) / block.width + 1;
    layout.block_rows = (height - 1) / block.height + 1;
    // The product is formed in 64 bits so that a row too long for 32 bits is seen and refused
    // rather than wrapped.
    const std::uint64_t unpadded = std::uint64_t{layout.block_columns} * block.bytes;
    if (unpadded > std::numeric_limits<std::uint32_t>::max())
        return unexpected(readback_error("Texture row exceeds u32"));
    layout.unpadded_bytes_per_row = static_cast<std::uint32_t>(unpadded);
    // This test keeps align_copy_bpr from throwing, so an oversized row comes back as an ordinary
    // error.
    if (layout.unpadded_bytes_per_row > kLargestAlignableRow)
        return unexpected(readback_error("Padded texture row exceeds u32"));
    layout.padded_bytes_per_row = align_copy_bpr(layout.unpadded_bytes_per_row);
    layout.staging_size = std::uint64_t{layout.padded_bytes_per_row} * layout.block_rows;
    layout.result_size = std::uint64_t{layout.unpadded_bytes_per_row} * layout.block_rows;

    if (texture.format != expected) {
        // Any texture of single 4-byte texels reads as Rgba8Unorm, bytes as
        // stored (an sRGB target, a packed float, a 32-bit depth).
        const auto texture_block = whole_texel_copy_block(texture.format);
        const auto* plain = std::get_if<resources::TexelBlock>(&texture_block);
        // The relaxation holds because both formats then have one 4-byte texel per block, so the
        // layout computed from the expected format also fits the texture's real one.
        const bool four_byte_texels = plain && plain->bytes == 4 && plain->width == 1 && plain->height == 1;
        if (expected != WGPUTextureFormat_RGBA8Unorm || !four_byte_texels)
            return unexpected(readback_error("Texture readback format mismatch"));
    }
    if (width > texture.width || height > texture.height)
        return unexpected(readback_error("Readback exceeds texture dimensions"));
    // WebGPU cannot copy a multisampled texture to a buffer, so it has to be resolved into a
    // single-sample one first.
    if (texture.sample_count != 1) return unexpected(readback_error("Readback requires a resolved texture"));
    if ((texture.usage & WGPUTextureUsage_CopySrc) == 0)
        return unexpected(readback_error("Texture requires COPY_SRC for readback"));
    // The limit applies to the padded size, since that is the buffer actually created; the tight
    // result is smaller or equal.
    if (layout.staging_size > max_buffer_size) return unexpected(readback_error("Readback exceeds device buffer limit"));
    return layout;
}

// Planning comes first, so a bad request returns before any GPU object is made. Afterwards the
// lease owns the staging buffer, and every early return cleans up by dropping it.
RenderResult<std::vector<std::uint8_t>> read_texture_sync(const gpu::Device& device, const gpu::Queue& queue,
                                                          const resources::TrackedTexture& texture,
                                                          std::uint32_t width, std::uint32_t height,
                                                          WGPUTextureFormat expected, std::string_view label) {
    auto limits = gpu::device_limits(device);
    QV_TRY(limits);
    auto planned = plan_texture_readback(texture_facts(texture), width, height, expected, limits->max_buffer_size);
    QV_TRY(planned);
    const CopyLayout layout = *planned;
    const gpu::Api& a = gpu::loaded_api();

    WGPUBufferDescriptor staging_desc = WGPU_BUFFER_DESCRIPTOR_INIT;
    staging_desc.label = gpu::to_wgpu(label);
    staging_desc.size = layout.staging_size;
    staging_desc.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    auto staging = resources::tracked_create_buffer(device, staging_desc);
    QV_TRY(staging);
    auto lease = std::make_shared<StagingLease>(std::move(*staging));

    WGPUCommandEncoderDescriptor encoder_desc = WGPU_COMMAND_ENCODER_DESCRIPTOR_INIT;
    encoder_desc.label = gpu::to_wgpu("texture-readback-copy");
    gpu::CommandEncoder encoder(a.wgpuDeviceCreateCommandEncoder(device.get(), &encoder_desc));
    WGPUTexelCopyTextureInfo source = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
    source.texture = texture.texture().get();
    source.mipLevel = 0;
    source.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferInfo destination = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
    destination.buffer = lease->buffer.buffer().get();
    destination.layout.offset = 0;
    // The copy is told the padded row length, the same value that sized the buffer; the two must
    // agree or the last rows would not fit.
    destination.layout.bytesPerRow = layout.padded_bytes_per_row;
    destination.layout.rowsPerImage = layout.block_rows;
    const WGPUExtent3D extent{width, height, 1};
    a.wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &source, &destination, &extent);
    // The checks above leave the copy nothing to refuse; should the device
    // refuse it all the same, the command buffer must not be submitted.
    auto commands = gpu::finish_commands(device, encoder);
    QV_TRY(commands);
    gpu::submit(queue, {&*commands});

    auto channel = std::make_shared<MapChannel>();
    // The state is set before the map call because the callback may run spontaneously, even before
    // that call returns. Storing it afterwards could overwrite Mapped, and the buffer would then
    // not be unmapped.
    lease->state.store(StagingLease::MapRequested);
    WGPUBufferMapCallbackInfo callback = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_AllowSpontaneous;
    callback.callback = on_staging_mapped;
    // Ownership passes to the callback, which frees the object. Nothing here may use it after the
    // map call.
    callback.userdata1 = new CallbackShare{lease, channel};
    a.wgpuBufferMapAsync(lease->buffer.buffer().get(), WGPUMapMode_Read, 0, layout.staging_size, callback);

    std::optional<MapOutcome> outcome;
    // Polls and yields until the callback has delivered an outcome; there is no time limit. The
    // lock is taken after the poll, not around it, because the callback may run inside the poll on
    // this same thread and would then wait for a mutex its own thread holds.
    for (;;) {
        gpu::poll(device, gpu::PollMode::Once);
        {
            std::lock_guard lock(channel->mutex);
            outcome = std::move(channel->outcome);
        }
        if (outcome) break;
        std::this_thread::yield();
    }
    if (outcome->status == WGPUMapAsyncStatus_CallbackCancelled)
        return unexpected(readback_error("Buffer mapping callback lost"));
    if (outcome->status != WGPUMapAsyncStatus_Success) {
        return unexpected(RenderError::readback(std::string("Buffer mapping failed: ") +
                                                map_status_name(outcome->status) + "(" +
                                                util::debug_quote(outcome->message) + ")"));
    }

    // The mapped range stays readable while the lease is alive. The rows are copied into the
    // returned vector before the local lease is destroyed, so the result does not refer to the
    // mapped memory.
    const void* mapped = a.wgpuBufferGetConstMappedRange(lease->buffer.buffer().get(), 0, layout.staging_size);
    if (mapped == nullptr)
        return unexpected(readback_error("Buffer mapping failed: the mapped range is not readable"));
    const std::span<const std::uint8_t> padded(static_cast<const std::uint8_t*>(mapped), layout.staging_size);
    // Walks the mapped rows in place: one copy per row into the result.
    return gpu::tight_rows_from_padded(padded, layout.block_columns, layout.block_rows,
                                       layout.unpadded_bytes_per_row / layout.block_columns);
}

// Checks the request itself before reading, to give more detailed messages than the planner does.
// The format must equal the texture's exactly, so the planner's allowance for other 4-byte texels
// does not come into play here.
Result<std::vector<std::uint8_t>, ChainedError> read_texture_tight(const gpu::Device& device,
                                                                   const gpu::Queue& queue,
                                                                   const resources::TrackedTexture& texture,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   WGPUTextureFormat format) {
    if (width == 0 || height == 0) return unexpected(ChainedError("readback size must be positive"));
    if (texture.sample_count() != 1) {
        return unexpected(ChainedError("readback requires single-sample texture (sample_count=1), got " +
                                       std::to_string(texture.sample_count())));
    }
    if (texture.format() != format) {
        return unexpected(ChainedError("texture format mismatch: texture=" + texture_format_name(texture.format()) +
                                       ", requested=" + texture_format_name(format)));
    }
    // Equality alone is not enough: a matching format outside these families, such as R32Float, is
    // refused too.
    if (!is_rgba8_family(format) && format != WGPUTextureFormat_RGBA16Float) {
        return unexpected(
            ChainedError("read_texture_tight only supports RGBA8/BGRA8/RGBA16F formats, got " +
                         texture_format_name(format)));
    }
    auto bytes = read_texture_sync(device, queue, texture, width, height, format, "quarvex-readback-staging");
    if (!bytes) return unexpected(ChainedError(bytes.error().display()));
    return std::move(*bytes);
}

// Returns the texels as floats, whichever of the two formats is stored. The 32-bit format needs
// just its bytes joined into words, 16 bytes giving four floats, while the 16-bit one goes through
// halves_to_floats.
Result<std::vector<float>, std::string> read_hdr_texture(const gpu::Device& device, const gpu::Queue& queue,
                                                         const resources::TrackedTexture& texture,
                                                         std::uint32_t width, std::uint32_t height,
                                                         WGPUTextureFormat format) {
    if (format != WGPUTextureFormat_RGBA16Float && format != WGPUTextureFormat_RGBA32Float)
        return unexpected(std::string("Unsupported HDR format for readback"));
    auto bytes = read_texture_sync(device, queue, texture, width, height, format, "hdr_readback.hdr_staging");
    if (!bytes) return unexpected(bytes.error().display());
    if (format == WGPUTextureFormat_RGBA32Float) return little_endian_words<float>(*bytes);
    return halves_to_floats(*bytes);
}

// Gives one float per texel, row after row without padding, so the texel at (x, y) is at index y *
// width + x. The planner refuses a texture of any other format, even one with 4-byte texels.
Result<std::vector<float>, std::string> read_r32_float_texture(const gpu::Device& device, const gpu::Queue& queue,
                                                               const resources::TrackedTexture& texture,
                                                               std::uint32_t width, std::uint32_t height) {
    auto bytes = read_texture_sync(device, queue, texture, width, height, WGPUTextureFormat_R32Float,
                                   "hdr_readback.r32_staging");
    if (!bytes) return unexpected(bytes.error().display());
    return little_endian_words<float>(*bytes);
}

// Works like the float reader but keeps the stored bits as integers, so large values such as ids
// are not rounded, as they would be above 2^24 in a float.
Result<std::vector<std::uint32_t>, std::string> read_r32_uint_texture(const gpu::Device& device,
                                                                      const gpu::Queue& queue,
                                                                      const resources::TrackedTexture& texture,
                                                                      std::uint32_t width, std::uint32_t height) {
    auto bytes = read_texture_sync(device, queue, texture, width, height, WGPUTextureFormat_R32Uint,
                                   "hdr_readback.r32uint_staging");
    if (!bytes) return unexpected(bytes.error().display());
    return little_endian_words<std::uint32_t>(*bytes);
}

}  // namespace qv::readback
