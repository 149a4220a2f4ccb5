/*
 * Brings GPU results back to the host: a copy into a staging buffer is recorded and submitted, the
 * buffer is mapped, and its bytes are returned in a vector. The public functions mostly choose a
 * set of labels and error texts and pass on to read_buffer_with or read_texture_with; read_planes
 * records its own series of copies. All of them finish in map_and_take, which waits for the device
 * and turns a failed mapping into a Readback error. The copy has to be submitted before the
 * mapping is requested, or the mapped bytes would not hold it.
 */
#include "trace/hybrid/readbacks.hpp"

#include <string>
#include <string_view>

#include "foundation/util/debug_text.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/sync.hpp"

namespace qv::trace::hybrid {
namespace {

// WebGPU wants rows in a texture-to-buffer copy padded to a multiple of 256 bytes. This limit,
// 4294967040, is itself such a multiple; one byte more would round up to 4294967296, which no
// longer fits in 32 bits.
constexpr std::uint64_t kLargestPaddableRow = 0xFFFFFFFFull - 255;

// Labels and failure texts of one family member.
struct ReadbackNames {
    std::string_view staging;
    std::string_view encoder;
    std::string_view map_failed;      // followed by the mapping's status and text
    // When this equals map_failed, map_and_take treats it as a prefix and adds the status name;
    // otherwise it is the whole message.
    std::string_view channel_closed;  // an answer that never came
};

constexpr ReadbackNames kFusedBuffer{"hybrid-pt-fused-buf-readback", "hybrid-pt-fused-buf-enc",
                                     "fused readback map failed: ", "fused readback channel closed"};
constexpr ReadbackNames kFusedTexture{"hybrid-pt-fused-tex-readback", "hybrid-pt-fused-tex-enc",
                                      "fused readback map failed: ", "fused readback channel closed"};
// The two equal texts are deliberate input to map_and_take: a lost answer reads "terrain PT
// readback map failed: CallbackCancelled".
constexpr ReadbackNames kTerrainBuffer{"hybrid-pt-terrain-buf-readback", "hybrid-pt-terrain-buf-enc",
                                       "terrain PT readback map failed: ", "terrain PT readback map failed: "};
constexpr ReadbackNames kTerrainTexture{"hybrid-pt-terrain-readback", "hybrid-pt-terrain-readback-enc",
                                        "terrain PT readback map failed: ", "terrain PT readback map failed: "};
constexpr ReadbackNames kSpectralBuffer{"voduza-spectral-reference-readback",
                                        "voduza-spectral-reference-readback-encoder",
                                        "VODUZA spectral reference readback map failed: ",
                                        "VODUZA spectral reference readback map failed: "};
// Here the texts differ, so a lost answer gives the closed-channel text with nothing added.
constexpr ReadbackNames kFusedReferencePlanes{"fused-reference-readback", "fused-reference-readback",
                                              "fused reference map failed: ", "fused reference map channel closed"};

// Maps the whole staging buffer, waits for the device, and hands the mapped
// range to `take`; the mapping ends before the staging buffer goes.
template <class Take>
auto map_and_take(const gpu::Device& device, const gpu::resources::TrackedBuffer& staging, std::uint64_t size,
                  const ReadbackNames& names, Take take) -> Result<std::vector<std::uint8_t>> {
    // The staging buffer belongs to the caller and the mapping to this function, which is what
    // makes the mapping end first on every return.
    auto mapping = gpu::BufferMapping::request(device, staging.buffer(), gpu::MapMode::Read, 0, size);
    QV_TRY(mapping);
    const std::optional<gpu::MapOutcome> outcome = mapping->wait(device);
    // No outcome at all and a cancelled callback are reported alike, as an answer that never came.
    // This test must precede the general status check, which would give a cancelled mapping the
    // other message and which reads the outcome without testing that it exists.
    if (!outcome || outcome->status == gpu::MapStatus::CallbackCancelled) {
        std::string text(names.channel_closed);
        if (names.channel_closed == names.map_failed) text += "CallbackCancelled";
        return unexpected(Error::readback(text));
    }
    if (outcome->status != gpu::MapStatus::Success) {
        // Gives the prefix, the status name, then the device's message quoted in parentheses.
        return unexpected(Error::readback(std::string(names.map_failed) +
                                          std::string(gpu::map_status_name(outcome->status)) + "(" +
                                          foundation::util::debug_quote(outcome->message) + ")"));
    }
    const std::span<const std::uint8_t> mapped = mapping->bytes();
    // Never read a range the device did not hand over.
    if (mapped.size() < size) {
        return unexpected(Error::readback(std::string(names.map_failed) + "the mapped range is not readable"));
    }
    // The span dies with the mapping when this function returns, so take has to copy the bytes out
    // and must not keep the span.
    return take(mapped);
}

Result<gpu::CommandBuffer> finish(const gpu::Device& device, const gpu::CommandEncoder& encoder) {
    return gpu::finish_commands(device, encoder);
}

// Copies from the start of the source. WebGPU requires byte_count to be a multiple of 4, to lie
// within the source, and the source to have copy-source usage.
Result<std::vector<std::uint8_t>> read_buffer_with(const gpu::Device& device, const gpu::Queue& queue,
                                                   const gpu::resources::TrackedBuffer& source, std::uint64_t byte_count,
                                                   const ReadbackNames& names) {
    // The staging buffer is a local that lives until map_and_take has returned its copy, and is
    // then released, also on an early error.
    auto staging = gpu::resources::tracked_create_buffer(device, gpu::readback_buffer(std::string(names.staging), byte_count));
    QV_TRY(staging);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, names.encoder);
    gpu::copy_buffer_to_buffer(encoder, source.buffer(), 0, staging->buffer(), 0, byte_count);
    auto commands = finish(device, encoder);
    QV_TRY(commands);
    gpu::submit(queue, {&*commands});
    return map_and_take(device, *staging, byte_count, names, [byte_count](std::span<const std::uint8_t> mapped) {
        // Cuts the copy to byte_count, since map_and_take only promises that the range is at least
        // that long.
        return Result<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(mapped.begin(), mapped.begin() + byte_count));
    });
}

// Copies with padded rows, as the GPU requires, then drops the padding on the host. For 100 by 50
// pixels of 8 bytes, a row is 800 bytes padded to 1024; the staging buffer takes 51200 bytes and
// the result 40000.
Result<std::vector<std::uint8_t>> read_texture_with(const gpu::Device& device, const gpu::Queue& queue,
                                                    const gpu::resources::TrackedTexture& texture, std::uint32_t width,
                                                    std::uint32_t height, std::uint32_t bytes_per_pixel,
                                                    const ReadbackNames& names) {
    // A row that cannot be padded within 32 bits is refused, never wrapped.
    const std::uint64_t row = std::uint64_t{width} * bytes_per_pixel;
    // The product was formed in 64 bits, so the comparison sees the true row size. Past this point
    // both the narrowing below and the padding fit in 32 bits.
    if (row > kLargestPaddableRow) return unexpected(Error::readback("Padded texture row exceeds u32"));
    const auto unpadded = static_cast<std::uint32_t>(row);
    const std::uint32_t padded = gpu::readback::align_copy_bpr(unpadded);
    // Widened before multiplying, because padded rows times height can pass 32 bits even when one
    // row does not.
    const std::uint64_t staging_size = std::uint64_t{padded} * height;
    auto staging = gpu::resources::tracked_create_buffer(device, gpu::readback_buffer(std::string(names.staging), staging_size));
    QV_TRY(staging);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, names.encoder);
    gpu::copy_texture_to_buffer(encoder, {.texture = texture.texture()}, {staging->buffer(), {0, padded, height}},
                                {width, height, 1});
    auto commands = finish(device, encoder);
    QV_TRY(commands);
    gpu::submit(queue, {&*commands});
    // Capturing by reference is fine here, as the lambda runs before map_and_take returns and is
    // not stored.
    return map_and_take(device, *staging, staging_size, names, [&](std::span<const std::uint8_t> mapped) {
        std::vector<std::uint8_t> rows;
        rows.reserve(std::size_t{unpadded} * height);
        for (std::uint32_t y = 0; y < height; ++y) {
            // Steps by the padded size but copies the unpadded one: with 800 and 1024, row 1
            // starts at byte 1024 and bytes 800 to 1023 are skipped.
            const auto row = mapped.begin() + std::size_t{y} * padded;
            rows.insert(rows.end(), row, row + unpadded);
        }
        return Result<std::vector<std::uint8_t>>(std::move(rows));
    });
}

}  // namespace

Result<std::vector<std::uint8_t>> render_fused::read_buffer(const gpu::Device& device, const gpu::Queue& queue,
                                                            const gpu::resources::TrackedBuffer& source,
                                                            std::uint64_t byte_count) {
    return read_buffer_with(device, queue, source, byte_count, kFusedBuffer);
}

Result<std::vector<std::uint8_t>> render_fused::read_texture(const gpu::Device& device, const gpu::Queue& queue,
                                                             const gpu::resources::TrackedTexture& texture,
                                                             std::uint32_t width, std::uint32_t height,
                                                             std::uint32_t bytes_per_pixel) {
    return read_texture_with(device, queue, texture, width, height, bytes_per_pixel, kFusedTexture);
}

Result<std::vector<std::uint8_t>> render_terrain::read_buffer(const gpu::Device& device, const gpu::Queue& queue,
                                                              const gpu::resources::TrackedBuffer& source,
                                                              std::uint64_t byte_count) {
    // Without this test the missing usage would show up only as a device validation error on the
    // copy, not as a message that names the cause.
    if ((source.usage() & WGPUBufferUsage_CopySrc) == 0)
        return unexpected(Error::render("terrain PT readback source buffer requires COPY_SRC usage"));
    return read_buffer_with(device, queue, source, byte_count, kTerrainBuffer);
}

Result<std::vector<std::uint8_t>> render_terrain::read_texture_pixels(const gpu::Device& device,
                                                                      const gpu::Queue& queue,
                                                                      const gpu::resources::TrackedTexture& texture,
                                                                      std::uint32_t width, std::uint32_t height,
                                                                      std::uint32_t bytes_per_pixel) {
    return read_texture_with(device, queue, texture, width, height, bytes_per_pixel, kTerrainTexture);
}

// Each source must hold at least plane_bytes, and WebGPU's copy rules make that a multiple of 4,
// for the size as well as the offsets. Results come back in the order of sources.
Result<std::vector<std::uint8_t>> fused_reference::read_planes(const gpu::Device& device, const gpu::Queue& queue,
                                                               std::span<const gpu::resources::TrackedBuffer* const> sources,
                                                               std::uint64_t plane_bytes) {
    const std::uint64_t total = plane_bytes * sources.size();
    const ReadbackNames& names = kFusedReferencePlanes;
    auto staging = gpu::resources::tracked_create_buffer(device, gpu::readback_buffer(std::string(names.staging), total));
    QV_TRY(staging);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, names.encoder);
    // Plane k lands at k * plane_bytes: three planes of 4096 bytes go to offsets 0, 4096 and 8192
    // of a 12288-byte staging buffer. All copies share one encoder, so one submission and one wait
    // cover them.
    for (std::size_t k = 0; k < sources.size(); ++k)
        gpu::copy_buffer_to_buffer(encoder, sources[k]->buffer(), 0, staging->buffer(), k * plane_bytes, plane_bytes);
    auto commands = finish(device, encoder);
    QV_TRY(commands);
    gpu::submit(queue, {&*commands});
    return map_and_take(device, *staging, total, names, [total](std::span<const std::uint8_t> mapped) {
        return Result<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(mapped.begin(), mapped.begin() + total));
    });
}

// Uses the spectral texts, whose two failure prefixes are equal, so a lost answer ends in
// "CallbackCancelled" here too.
Result<std::vector<std::uint8_t>> voduza_reference::read_buffer(const gpu::Device& device, const gpu::Queue& queue,
                                                                const gpu::resources::TrackedBuffer& source,
                                                                std::uint64_t byte_count) {
    return read_buffer_with(device, queue, source, byte_count, kSpectralBuffer);
}

}  // namespace qv::trace::hybrid
