#include "gpu/webgpu/texture_readback.hpp"

#include <algorithm>
#include <string>

namespace qv::gpu {

std::uint64_t padded_bytes_per_row(std::uint32_t width, std::uint32_t texel_size) noexcept {
    const std::uint64_t tight = std::uint64_t{width} * texel_size;
    return (tight + kCopyRowAlignment - 1) / kCopyRowAlignment * kCopyRowAlignment;
}

Result<std::vector<std::uint8_t>> tight_rows_from_padded(std::span<const std::uint8_t> padded,
                                                               std::uint32_t width, std::uint32_t height,
                                                               std::uint32_t texel_size) {
    if (texel_size == 0) return unexpected(Error::readback("texel size must be at least one byte"));
    std::vector<std::uint8_t> tight;
    if (width == 0 || height == 0) return tight;
    const std::uint64_t row = std::uint64_t{width} * texel_size;
    const std::uint64_t stride = padded_bytes_per_row(width, texel_size);
    const std::uint64_t needed = stride * (height - 1) + row;
    if (padded.size() < needed)
        return unexpected(Error::readback(
            "padded readback holds " + std::to_string(padded.size()) + " bytes but " + std::to_string(width) +
            "x" + std::to_string(height) + " texels of " + std::to_string(texel_size) + " bytes need " +
            std::to_string(needed)));
    // Appended row by row into reserved room (never cleared first), in one
    // piece when the rows carry no padding.
    tight.reserve(row * height);
    if (stride == row) {
        tight.insert(tight.end(), padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(row * height));
        return tight;
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto from = padded.begin() + static_cast<std::ptrdiff_t>(stride * y);
        tight.insert(tight.end(), from, from + static_cast<std::ptrdiff_t>(row));
    }
    return tight;
}

Result<std::vector<std::uint8_t>> read_texture(const Device& device, const Queue& queue,
                                                     const Texture& texture, std::uint32_t texel_size,
                                                     std::chrono::nanoseconds timeout) {
    if (texel_size == 0) return unexpected(Error::readback("texel size must be at least one byte"));
    const Api& a = loaded_api();
    const std::uint32_t width = a.wgpuTextureGetWidth(texture.get());
    const std::uint32_t height = a.wgpuTextureGetHeight(texture.get());
    const std::uint64_t stride = padded_bytes_per_row(width, texel_size);
    const std::uint64_t size = stride * height;
    if (size == 0) return std::vector<std::uint8_t>();

    // A texture the copy cannot read (wrong usage, say) must come back as this
    // call's error before anything is submitted: wgpu-native aborts on
    // submitting a command buffer whose recording failed.
    ValidationScope scope(device);
    WGPUBufferDescriptor buffer_desc = WGPU_BUFFER_DESCRIPTOR_INIT;
    buffer_desc.label = WGPUStringView{"texture readback", WGPU_STRLEN};
    buffer_desc.size = size;
    buffer_desc.usage = WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead;
    Buffer staging(a.wgpuDeviceCreateBuffer(device.get(), &buffer_desc));

    CommandEncoder encoder(a.wgpuDeviceCreateCommandEncoder(device.get(), nullptr));
    WGPUTexelCopyTextureInfo source = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
    source.texture = texture.get();
    WGPUTexelCopyBufferInfo destination = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
    destination.buffer = staging.get();
    destination.layout.bytesPerRow = static_cast<std::uint32_t>(stride);
    destination.layout.rowsPerImage = height;
    const WGPUExtent3D extent{width, height, 1};
    a.wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &source, &destination, &extent);
    CommandBuffer commands(a.wgpuCommandEncoderFinish(encoder.get(), nullptr));
    auto copy_error = scope.close();
    QV_TRY(copy_error);
    if (*copy_error)
        return unexpected(Error::readback("copying the texture for readback failed: " + **copy_error));
    submit(queue, {&commands});

    auto padded = map_read(device, staging, 0, size, timeout);
    QV_TRY(padded);
    return tight_rows_from_padded(*padded, width, height, texel_size);
}

}  // namespace qv::gpu
