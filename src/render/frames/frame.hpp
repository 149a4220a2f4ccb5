// The finished images renderers hand back: a Frame (an 8-bit or half-float
// colour target) and an HdrFrame (a half-float HDR result). The image stays
// on the GPU; pixels cross to the host only when asked for, as an array or a
// file, and every such request pays one synchronous readback. Refused
// arguments (a path's extension, an unsupported format) are InvalidArgument
// errors; failed readbacks and writes carry their cause.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "render/frames/host_texels.hpp"

namespace qv::render::frames {

class Frame {
public:
    // Takes the texture the producer rendered into. Any format can be held;
    // the operations accept Rgba8Unorm, Rgba8UnormSrgb and Rgba16Float.
    Frame(gpu::Device device, gpu::Queue queue, gpu::resources::TrackedTexture texture, std::uint32_t width,
          std::uint32_t height, WGPUTextureFormat format);
    // A texture its producer keeps a share of (a renderer's output target),
    // and what the host wrote into it, if it did: the pixels of the whole
    // image are then read from there, without a readback. Nothing writes a
    // frame's texture after it is made, so the two stay the same.
    Frame(gpu::Device device, gpu::Queue queue, std::shared_ptr<const gpu::resources::TrackedTexture> texture,
          std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
          std::optional<HostTexels> host_texels = std::nullopt);

    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    WGPUTextureFormat format() const noexcept { return format_; }
    // "Rgba8Unorm", "Rgba8UnormSrgb", "Rgba16Float", ...
    std::string format_name() const;
    std::string repr() const;

    const gpu::Device& device() const noexcept { return device_; }
    const gpu::Queue& queue() const noexcept { return queue_; }
    // Shared: the texture and its booking go with the last holder.
    const std::shared_ptr<const gpu::resources::TrackedTexture>& texture() const noexcept { return texture_; }

    // PNG for RGBA8 (alpha written opaque); OpenEXR "beauty" layer for
    // Rgba16Float, or in deterministic mode a PNG of deterministic_rgba8 when
    // the path says png. A path without an extension is written as is. The
    // extension is judged before any GPU work.
    Result<void> save(std::string_view path, bool deterministic) const;

    // height x width x 4 bytes, rows top first: RGBA8 as stored (alpha
    // included); Rgba16Float only in deterministic mode, quantised.
    Result<std::vector<std::uint8_t>> to_rgba8(bool deterministic) const;

    // The frame as PNG bytes for rich displays, the same image `save` writes
    // as PNG; nothing when the frame has no 8-bit form (Rgba16Float outside
    // deterministic mode, other formats).
    Result<std::optional<std::vector<std::uint8_t>>> png_bytes(bool deterministic) const;

    // Four floats per texel: 8-bit formats as code / 255 (sRGB formats
    // decoded to linear, BGRA reordered to RGBA), Rgba16Float as stored.
    Result<std::vector<float>> read_rgba_f32() const;

private:
    // The pixels of a PNG of the frame (their alpha still as stored), read
    // back or the host's.
    struct PngPixels {
        std::vector<std::uint8_t> read;
        std::span<const std::uint8_t> host;
        std::span<const std::uint8_t> bytes() const noexcept { return host.empty() ? std::span(read) : host; }
    };
    // The bytes `save` writes as PNG, or nothing without an 8-bit form.
    Result<std::optional<PngPixels>> png_pixels(bool deterministic) const;
    // The host's texels when they cover the whole image in the frame's
    // format (width x height texels of the format's size).
    std::optional<std::span<const std::uint8_t>> host_bytes() const noexcept;
    // The host texels' PNG encoded ahead, when it is the one an RGBA8 save
    // writes (the image's size, opaque with the frames' settings).
    const formats::files::EncodedPng* host_png() const noexcept;
    // Rgba16Float texels as floats: the host's, else read back.
    Result<std::vector<float>> hdr_floats() const;

    gpu::Device device_;
    gpu::Queue queue_;
    std::shared_ptr<const gpu::resources::TrackedTexture> texture_;
    std::uint32_t width_;
    std::uint32_t height_;
    WGPUTextureFormat format_;
    std::optional<HostTexels> host_texels_;
};

// Always Rgba16Float; the frame owns its texture alone.
class HdrFrame {
public:
    HdrFrame(gpu::Device device, gpu::Queue queue, gpu::resources::TrackedTexture texture, std::uint32_t width,
             std::uint32_t height);

    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    std::string repr() const;
    // The Rgba16Float texture, for passes that read the image on the GPU.
    const gpu::resources::TrackedTexture& texture() const noexcept { return texture_; }

    // An OpenEXR "beauty" layer; the path must end in .exr (any case).
    Result<void> save(std::string_view path) const;
    // height x width x 4 floats (R, G, B, A).
    Result<std::vector<float>> to_f32() const;

private:
    gpu::Device device_;
    gpu::Queue queue_;
    gpu::resources::TrackedTexture texture_;
    std::uint32_t width_;
    std::uint32_t height_;
};

}  // namespace qv::render::frames
