/*
 * Builds colour look-up textures on the GPU, either from a 256-entry palette or from a whole RGBA
 * raster. Both routes create the texture, write the texels, make the view and sampler, and hash
 * the bytes that were written. Palettes all end in upload_palette; sRGB ones go through
 * upload_srgb_palette first, which picks the texture format and, when the override is set,
 * converts the bytes on the CPU. The raster has its own route, with a size check against the
 * device and a nearest sampler.
 */
#include "render/colormap/gpu/colormap_lut.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include "render/colormap/builtin.hpp"
#include "render/colormap/srgb.hpp"
#include "foundation/crypto/sha256.hpp"
#include "gpu/context/deterministic_filters.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::render::colormap {

namespace {

constexpr std::string_view kNamedLabel = "colormap-lut";
constexpr std::string_view kNamedSamplerLabel = "colormap-lut-sampler";
constexpr std::string_view kLutLabel = "colormap1d-lut";
constexpr std::string_view kLutSamplerLabel = "colormap1d-lut-sampler";
constexpr std::string_view kRasterLabel = "terrain.thematic_rgba";
constexpr std::string_view kRasterSamplerLabel = "terrain.thematic_nearest";

// What the device refused stays a Device error carrying the device's text.
Error refused_texture(const Error& error) {
    return Error::device("colour map texture could not be created: " + error.message());
}

std::string texel_digest(WGPUTextureFormat format, std::uint32_t width, std::uint32_t height,
                         std::span<const std::uint8_t> texels) {
    // The format and size are hashed ahead of the texels, as in "Rgba8Unorm 256 x 1" and a line
    // break. Without them, the same 1024 bytes would give one digest for a linear and an sRGB
    // texture, though these sample differently.
    foundation::crypto::Sha256Hasher hasher;
    hasher.update(std::string(lut_format_name(format)) + " " + std::to_string(width) + " x " +
                  std::to_string(height) + "\n");
    hasher.update(texels);
    const foundation::crypto::Sha256Digest digest = hasher.finish();
    return foundation::crypto::to_hex(digest);
}

// A 256-entry palette as a 256 x 1 texture of `format`, holding `texels`.
Result<ColormapLUT> upload_palette(const gpu::Device& device, const gpu::Queue& queue, std::string_view label,
                                   std::string_view sampler_label, std::span<const std::uint8_t> texels,
                                   WGPUTextureFormat format) {
    const auto entries = static_cast<std::uint32_t>(kRampEntries);
    // CopyDst is needed for the texel write below, TextureBinding for shaders to sample the
    // result.
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d(std::string(label), entries, 1, format,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
    if (!texture) return unexpected(refused_texture(texture.error()));

    // 1024 bytes: one row that is already a multiple of 256 bytes.
    gpu::write_texture(queue, {.texture = texture->texture()}, texels,
                       {.bytes_per_row = static_cast<std::uint32_t>(kRampBytes), .rows_per_image = 1},
                       {entries, 1, 1});

    gpu::TextureView view = texture->create_view();
    // Linear filtering blends neighbouring entries, so a value between two of them gets a colour
    // in between. The spec goes through deterministic_sampler last, once its filters are set, so
    // that function has the final say on them.
    gpu::SamplerSpec sampler_spec = gpu::clamped_sampler(std::string(sampler_label), WGPUFilterMode_Linear);
    sampler_spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    auto sampler = gpu::create_sampler(device, gpu::context::deterministic_sampler(sampler_spec));
    QV_TRY(sampler);
    return ColormapLUT{std::move(*texture), std::move(view), std::move(*sampler), format,
                       texel_digest(format, entries, 1, texels)};
}

// sRGB display bytes: decoded by the GPU from an sRGB texture, or on the CPU
// into a linear one when ZK_FORCE_LUT_UNORM is present (even empty).
Result<ColormapLUT> upload_srgb_palette(const gpu::Device& device, const gpu::Queue& queue, std::string_view label,
                                        std::string_view sampler_label, std::span<const std::uint8_t> palette) {
    // The variable is read on each call, so a change affects palettes uploaded afterwards and
    // leaves existing textures as they are.
    if (std::getenv(kForceLutUnormVariable) != nullptr) {
        // The converted bytes are what gets uploaded and hashed, so the digest differs from that
        // of the same palette in an sRGB texture. The vector must live until upload_palette
        // returns, since that takes only a span of it.
        const std::vector<std::uint8_t> linear = to_linear_u8_rgba(palette);
        return upload_palette(device, queue, label, sampler_label, linear, WGPUTextureFormat_RGBA8Unorm);
    }
    return upload_palette(device, queue, label, sampler_label, palette, WGPUTextureFormat_RGBA8UnormSrgb);
}

}  // namespace

std::string_view lut_format_name(WGPUTextureFormat format) {
    // Any format other than the sRGB one is reported as Rgba8Unorm, which suffices for the two
    // formats used here. The text also goes into texel_digest, so changing a name changes the
    // digests.
    return format == WGPUTextureFormat_RGBA8UnormSrgb ? "Rgba8UnormSrgb" : "Rgba8Unorm";
}

Result<ColormapLUT> ColormapLUT::new_named(const gpu::Device& device, const gpu::Queue& queue, ColormapType kind) {
    // The type code is used as an index into SUPPORTED to get back the name that the decoder looks
    // up.
    auto palette = decode_png_rgba8(SUPPORTED[static_cast<std::size_t>(kind)]);
    QV_TRY(palette);
    return upload_srgb_palette(device, queue, kNamedLabel, kNamedSamplerLabel, *palette);
}

Result<ColormapLUT> ColormapLUT::new_single_palette(const gpu::Device& device, const gpu::Queue& queue,
                                                          std::span<const std::uint8_t> palette, bool srgb) {
    // upload_palette describes a fixed row of 1024 bytes whatever the span holds, so the length
    // has to be settled before the call.
    if (palette.size() != kRampBytes) {
        return unexpected(Error::invalid_argument("Invalid colormap data length: expected 1024 bytes, got " +
                                              std::to_string(palette.size())));
    }
    if (srgb) return upload_srgb_palette(device, queue, kLutLabel, kLutSamplerLabel, palette);
    return upload_palette(device, queue, kLutLabel, kLutSamplerLabel, palette, WGPUTextureFormat_RGBA8Unorm);
}

Result<ColormapLUT> ColormapLUT::new_raster_rgba(const gpu::Device& device, const gpu::Queue& queue,
                                                 std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> rgba) {
    // The limit is checked before the texture is created, so that an oversized raster is reported
    // with its size and the limit rather than as a refusal by the device.
    auto limits = gpu::device_limits(device);
    QV_TRY(limits);
    const std::uint32_t max_side = limits->max_texture_dimension_2d;
    if (width > max_side || height > max_side) {
        return unexpected(Error::invalid_argument("raster overlay " + std::to_string(width) + " x " +
                                                  std::to_string(height) + " exceeds the device's 2D texture limit " +
                                                  std::to_string(max_side)));
    }
    // The product is widened first because 32 bits can wrap: 32768 x 32768 x 4 is exactly 2^32,
    // which would become 0 and match an empty span.
    const std::uint64_t expected = std::uint64_t{width} * height * 4;
    if (rgba.size() != expected) {
        return unexpected(Error::invalid_argument("raster overlay data length: expected " + std::to_string(expected) +
                                                  " bytes, got " + std::to_string(rgba.size())));
    }
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d(std::string(kRasterLabel), width, height, WGPUTextureFormat_RGBA8UnormSrgb,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
    if (!texture) return unexpected(refused_texture(texture.error()));
    // Rows are packed with no padding, so a raster 3 texels wide has 12-byte rows. WebGPU's queue
    // writes accept that; the 256-byte row alignment applies to copies from buffers.
    gpu::write_texture(queue, {.texture = texture->texture()}, rgba,
                       {.bytes_per_row = width * 4, .rows_per_image = height}, {width, height, 1});
    gpu::TextureView view = texture->create_view();
    // Nearest everywhere, deterministic mode or not: a thematic cell is one
    // colour, never a blend of its neighbours.
    auto sampler = gpu::create_sampler(device, gpu::clamped_sampler(std::string(kRasterSamplerLabel),
                                                                    WGPUFilterMode_Nearest));
    QV_TRY(sampler);
    return ColormapLUT{std::move(*texture), std::move(view), std::move(*sampler), WGPUTextureFormat_RGBA8UnormSrgb,
                       texel_digest(WGPUTextureFormat_RGBA8UnormSrgb, width, height, rgba)};
}

}  // namespace qv::render::colormap
