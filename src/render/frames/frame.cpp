/*
 * Turns a rendered GPU texture into files, byte arrays and float arrays. A Frame request first
 * picks its route by the texture format, then takes the pixels from the producer's host copy if
 * host_bytes accepts it, and otherwise from a synchronous readback. For a file, 8-bit pixels go to
 * the PNG writer, while half-float pixels pass through hdr_floats and are written as OpenEXR or
 * quantised by deterministic_rgba8. HdrFrame follows the half-float route without a host copy. No
 * method changes the frame, so the calls need no order among themselves.
 */
#include "render/frames/frame.hpp"

#include "formats/files/exr_writer.hpp"
#include "render/frames/frame_files.hpp"
#include "gpu/readback/texture_formats.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "foundation/util/half_float.hpp"

namespace qv::render::frames {
namespace {

// Narrower than the readback's is_rgba8_family, which also lets BGRA through to read_rgba_f32. The
// PNG and byte routes pass bytes on without swapping, so they need red first.
bool is_rgba8(WGPUTextureFormat format) noexcept {
    return format == WGPUTextureFormat_RGBA8Unorm || format == WGPUTextureFormat_RGBA8UnormSrgb;
}

}  // namespace

Frame::Frame(gpu::Device device, gpu::Queue queue, gpu::resources::TrackedTexture texture, std::uint32_t width,
             std::uint32_t height, WGPUTextureFormat format)
    : device_(std::move(device)),
      queue_(std::move(queue)),
      texture_(std::make_shared<const gpu::resources::TrackedTexture>(std::move(texture))),
      width_(width),
      height_(height),
      format_(format) {}

// The host texels are stored unchecked; host_bytes judges them at each use, and its callers fall
// back to the GPU when they do not fit.
Frame::Frame(gpu::Device device, gpu::Queue queue, std::shared_ptr<const gpu::resources::TrackedTexture> texture,
             std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
             std::optional<HostTexels> host_texels)
    : device_(std::move(device)),
      queue_(std::move(queue)),
      texture_(std::move(texture)),
      width_(width),
      height_(height),
      format_(format),
      host_texels_(std::move(host_texels)) {}

// A mismatch is not an error here: it returns no bytes, and the pixels are then read back from the
// texture instead.
std::optional<std::span<const std::uint8_t>> Frame::host_bytes() const noexcept {
    if (!host_texels_ || !texture_) return std::nullopt;
    const std::uint64_t texel = gpu::readback::is_rgba8_family(format_)           ? 4
                                : format_ == WGPUTextureFormat_RGBA16Float ? 8
                                                                           : 0;
    // Only a tight copy of the whole image counts: a 4 x 2 Rgba16Float frame needs exactly 4 * 2 *
    // 8 = 64 bytes. The product is taken in 64 bits, as large sizes would overflow 32.
    const gpu::Extent3D& size = texture_->size();
    if (texel == 0 || size.width != width_ || size.height != height_ ||
        host_texels_->size != std::uint64_t{width_} * height_ * texel)
        return std::nullopt;
    // Within what holds them, or not used at all.
    const auto& owner = host_texels_->owner;
    // The offset is compared first so that the subtraction cannot wrap below zero. With an owner
    // of 100 bytes and an offset of 90, a size of 20 exceeds the 10 left and is refused.
    if (!owner || host_texels_->offset > owner->size() || host_texels_->size > owner->size() - host_texels_->offset)
        return std::nullopt;
    return host_texels_->bytes();
}

// The PNG counts only while host_bytes accepts the texels; that call also proves host_texels_ is
// engaged before it is dereferenced. The caller gets a plain pointer without ownership, good only
// while the host texels' PNG is held.
const formats::files::EncodedPng* Frame::host_png() const noexcept {
    if (!host_bytes() || !host_texels_->png) return nullptr;
    const formats::files::EncodedPng& png = *host_texels_->png;
    if (png.width != width_ || png.height != height_ || !(png.settings == frame_png_settings(true))) return nullptr;
    return &png;
}

// Callers must have checked for Rgba16Float: host_bytes also serves 8-bit frames, whose bytes
// would be misread as halves here.
Result<std::vector<float>> Frame::hdr_floats() const {
    if (const auto host = host_bytes()) return foundation::util::halves_to_floats(*host);
    return gpu::readback::read_hdr_texture(device_, queue_, *texture_, width_, height_, format_);
}

std::string Frame::format_name() const { return gpu::readback::texture_format_name(format_); }

std::string Frame::repr() const {
    return "Frame(width=" + std::to_string(width_) + ", height=" + std::to_string(height_) +
           ", format=" + format_name() + ")";
}

Result<void> Frame::save(std::string_view path, bool deterministic) const {
    const std::optional<std::string> extension = path_extension(path);
    if (is_rgba8(format_)) {
        if (extension && !same_extension(*extension, "png"))
            return unexpected(
                Error::invalid_argument("expected .png extension for RGBA8 frame save, got ." + *extension));
        // Spares encoding the pixels again; host_png has already matched size and settings with
        // those the write below would use.
        if (const formats::files::EncodedPng* ahead = host_png()) return write_frame_png(path, *ahead);
        auto pixels = png_pixels(deterministic);
        QV_TRY(pixels);
        return write_frame_png(path, (*pixels)->bytes(), width_, height_, true);
    }
    if (format_ == WGPUTextureFormat_RGBA16Float) {
        // Deterministic mode adds .png and does not replace .exr: with it "a.png" gives a PNG and
        // "a.exr" or "a" an OpenEXR file; without it "a.png" is refused.
        const bool png_output = deterministic && extension && same_extension(*extension, "png");
        if (!png_output && extension && !same_extension(*extension, "exr"))
            return unexpected(
                Error::invalid_argument("expected .exr extension for RGBA16F frame save, got ." + *extension));
        auto floats = hdr_floats();
        if (!floats) return unexpected(readback_failure("HDR readback failed", std::move(floats).error()));
        if (png_output) return write_frame_png(path, deterministic_rgba8(*floats), width_, height_);
        auto written = formats::files::write_exr_rgba_f32(path, width_, height_, *floats, "beauty");
        if (!written) return unexpected(write_failure("failed to write EXR", std::move(written).error()));
        return {};
    }
    return unexpected(Error::invalid_argument("unsupported texture format for save: " + format_name()));
}

Result<std::vector<std::uint8_t>> Frame::to_rgba8(bool deterministic) const {
    std::vector<std::uint8_t> bytes;
    if (is_rgba8(format_)) {
        if (const auto host = host_bytes()) {
            bytes.assign(host->begin(), host->end());
        } else {
            auto read = gpu::readback::read_texture_tight(device_, queue_, *texture_, width_, height_, format_);
            if (!read) return unexpected(readback_failure("readback failed", std::move(read).error()));
            bytes = std::move(*read);
        }
    } else if (format_ == WGPUTextureFormat_RGBA16Float) {
        if (!deterministic)
            return unexpected(Error::unsupported("to_numpy for RGBA16F frames is not implemented yet"));
        auto floats = hdr_floats();
        if (!floats) return unexpected(readback_failure("HDR readback failed", std::move(floats).error()));
        bytes = deterministic_rgba8(*floats);
    } else {
        return unexpected(Error::invalid_argument("unsupported texture format for numpy conversion: " + format_name()));
    }
    // Guards the height x width x 4 shape promised to the caller: 640 x 480 must come to 1228800
    // bytes.
    if (bytes.size() != std::uint64_t{width_} * height_ * 4)
        return unexpected(Error::readback("failed to reshape RGBA buffer into numpy array"));
    return bytes;
}

Result<std::optional<Frame::PngPixels>> Frame::png_pixels(bool deterministic) const {
    if (is_rgba8(format_)) {
        // A view, not a copy: it is good only while the host texels live, which holds because save
        // and png_bytes finish with it before they return.
        if (const auto host = host_bytes()) return std::optional(PngPixels{{}, *host});
        auto read = gpu::readback::read_texture_tight(device_, queue_, *texture_, width_, height_, format_);
        if (!read) return unexpected(readback_failure("readback failed", std::move(read).error()));
        // The empty host span makes bytes() use the vector, and as that span is formed anew on
        // each call, moving this struct leaves nothing dangling.
        return std::optional(PngPixels{std::move(*read), {}});
    }
    if (format_ == WGPUTextureFormat_RGBA16Float && deterministic) {
        auto floats = hdr_floats();
        if (!floats) return unexpected(readback_failure("HDR readback failed", std::move(floats).error()));
        return std::optional(PngPixels{deterministic_rgba8(*floats), {}});
    }
    return std::optional<PngPixels>();
}

Result<std::optional<std::vector<std::uint8_t>>> Frame::png_bytes(bool deterministic) const {
    if (const formats::files::EncodedPng* ahead = host_png()) return std::optional(formats::files::encoded_png_file_bytes(*ahead));
    auto pixels = png_pixels(deterministic);
    QV_TRY(pixels);
    if (!*pixels) return std::optional<std::vector<std::uint8_t>>();
    // A PNG of a frame is an image to look at: transparent pixels of a
    // render target would hide it.
    auto encoded = encode_frame_png((*pixels)->bytes(), width_, height_, true);
    if (!encoded) return unexpected(Error::io("failed to write PNG").caused_by(std::move(encoded).error()));
    return std::optional(std::move(*encoded));
}

Result<std::vector<float>> Frame::read_rgba_f32() const {
    if (gpu::readback::is_rgba8_family(format_)) {
        // Owns the bytes of a readback. It is declared outside the branch so that the span below
        // still points at live memory in the loop.
        std::vector<std::uint8_t> read;
        std::span<const std::uint8_t> bytes;
        if (const auto host = host_bytes()) {
            bytes = *host;
        } else {
            auto back = gpu::readback::read_texture_tight(device_, queue_, *texture_, width_, height_, format_);
            if (!back) return unexpected(std::move(back).error());
            read = std::move(*back);
            bytes = read;
        }
        const bool bgra = gpu::readback::is_bgra8(format_);
        const bool srgb = gpu::readback::is_srgb8(format_);
        std::vector<float> values(bytes.size());
        // c is the output channel. For BGRA, red (c = 0) comes from i + 2 and blue (c = 2) from i,
        // while green and alpha stay in place. Colour code 128 becomes about 0.216 from an sRGB
        // format and 0.502 from a linear one; as alpha it is 0.502 in both.
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            for (std::size_t c = 0; c < 4; ++c) {
                // BGRA keeps blue first; the file wants R, G, B, A.
                const std::size_t from = bgra && c != 1 && c != 3 ? i + 2 - c : i + c;
                const std::uint8_t code = bytes[from];
                // Alpha is never colour-encoded.
                values[i + c] = srgb && c != 3 ? srgb_byte_to_linear(code) : static_cast<float>(code) / 255.0f;
            }
        }
        return values;
    }
    if (format_ == WGPUTextureFormat_RGBA16Float) {
        auto floats = hdr_floats();
        QV_TRY(floats);
        return std::move(*floats);
    }
    return unexpected(Error::invalid_argument("unsupported texture format for float readback: " + format_name()));
}

HdrFrame::HdrFrame(gpu::Device device, gpu::Queue queue, gpu::resources::TrackedTexture texture, std::uint32_t width,
                   std::uint32_t height)
    : device_(std::move(device)), queue_(std::move(queue)), texture_(std::move(texture)), width_(width), height_(height) {}

std::string HdrFrame::repr() const {
    return "HdrFrame(width=" + std::to_string(width_) + ", height=" + std::to_string(height_) + ")";
}

Result<void> HdrFrame::save(std::string_view path) const {
    const std::optional<std::string> extension = path_extension(path);
    // Stricter than Frame::save, which accepts a path without an extension.
    if (!extension) return unexpected(Error::invalid_argument("expected .exr extension for HDR frame save"));
    if (!same_extension(*extension, "exr"))
        return unexpected(Error::invalid_argument("expected .exr extension for HDR frame save, got ." + *extension));
    // The read and the write fail with the same text; the error kind, readback or Io, and the
    // cause tell them apart.
    auto floats = gpu::readback::read_hdr_texture(device_, queue_, texture_, width_, height_, WGPUTextureFormat_RGBA16Float);
    if (!floats) return unexpected(readback_failure("failed to save EXR", std::move(floats).error()));
    auto written = formats::files::write_exr_rgba_f32(path, width_, height_, *floats, "beauty");
    if (!written) return unexpected(write_failure("failed to save EXR", std::move(written).error()));
    return {};
}

Result<std::vector<float>> HdrFrame::to_f32() const {
    auto floats = gpu::readback::read_hdr_texture(device_, queue_, texture_, width_, height_, WGPUTextureFormat_RGBA16Float);
    if (!floats) return unexpected(readback_failure("HDR readback failed", std::move(floats).error()));
    // Four floats per texel: a 2 x 2 frame must give 16, or the caller's height x width x 4
    // indexing would not match the data.
    if (floats->size() != std::uint64_t{width_} * height_ * 4)
        return unexpected(Error::readback("failed to reshape HDR buffer into numpy array"));
    return std::move(*floats);
}

}  // namespace qv::render::frames
