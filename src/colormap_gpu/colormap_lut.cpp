/*
 * Turns an RGBA palette into a one-row texture with a view and a clamped, linearly filtered
 * sampler for colour lookup. The size is checked first, then the format is chosen together with
 * the matching texel bytes, and only then are GPU objects made. The chosen format travels with the
 * result.
 */
#include "colormap_gpu/colormap_lut.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include "colormap/builtin.hpp"
#include "colormap/srgb.hpp"
#include "context/deterministic_filters.hpp"
#include "gpu/buffers.hpp"
#include "gpu/samplers.hpp"
#include "gpu/textures.hpp"

namespace qv::colormap {

namespace {

constexpr std::string_view kLutLabel = "colormap1d-lut";
constexpr std::string_view kLutSamplerLabel = "colormap1d-lut-sampler";

}  // namespace

Result<ColormapLUT> ColormapLUT::new_single_palette(const gpu::Device& device, const gpu::Queue& queue,
                                                          std::span<const std::uint8_t> palette, bool srgb) {
    if (palette.size() != kRampBytes) {
        return unexpected(Error::invalid_argument("Invalid colormap data length: expected 1024 bytes, got " +
                                              std::to_string(palette.size())));
    }
    // Only the variable's presence counts: an empty value or 0 forces the plain format as well.
    const bool force_unorm = std::getenv(kForceLutUnormVariable) != nullptr;
    const WGPUTextureFormat format =
        srgb && !force_unorm ? WGPUTextureFormat_RGBA8UnormSrgb : WGPUTextureFormat_RGBA8Unorm;
    std::vector<std::uint8_t> texels(palette.begin(), palette.end());
    // An sRGB texture is decoded to linear when sampled, a plain one is not, so the conversion has
    // to happen here instead. Rounding linear values to 8 bits costs precision in the dark
    // colours. Without srgb the palette goes up unchanged.
    if (srgb && force_unorm) texels = to_linear_u8_rgba(palette);

    const auto entries = static_cast<std::uint32_t>(kRampEntries);
    auto texture = resources::tracked_create_texture(
        device, gpu::texture_2d(std::string(kLutLabel), entries, 1, format,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
    // What the device refused stays a Device error carrying the device's text.
    if (!texture)
        return unexpected(Error::device("colour map texture could not be created: " + texture.error().message()));

    // 1024 bytes: one row that is already a multiple of 256 bytes.
    gpu::write_texture(queue, {.texture = texture->texture()}, texels,
                       {.bytes_per_row = static_cast<std::uint32_t>(kRampBytes), .rows_per_image = 1},
                       {entries, 1, 1});

    // Taken while texture still holds the object; the return statement moves it away.
    gpu::TextureView view = texture->create_view();
    gpu::SamplerSpec sampler_spec = gpu::clamped_sampler(std::string(kLutSamplerLabel), WGPUFilterMode_Linear);
    sampler_spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    auto sampler = gpu::create_sampler(device, context::deterministic_sampler(sampler_spec));
    QV_TRY(sampler);
    return ColormapLUT{std::move(*texture), std::move(view), std::move(*sampler), format};
}

}  // namespace qv::colormap
