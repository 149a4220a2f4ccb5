// A colour map's look-up texture: one 256-entry RGBA8 palette as a 256 x 1
// texture, with its view and sampler.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "render/colormap/builtin.hpp"
#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::render::colormap {

// Set (to any value) to keep sRGB palettes out of sRGB textures: they are
// then linearised on the CPU into an Rgba8Unorm texture instead.
inline constexpr const char* kForceLutUnormVariable = "ZK_FORCE_LUT_UNORM";

struct ColormapLUT {
    gpu::resources::TrackedTexture texture;  // "colormap-lut", "colormap1d-lut" or "terrain.thematic_rgba"
    gpu::TextureView view;
    gpu::Sampler sampler;
    WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm;
    // SHA-256 (64 lower-case hex digits) of the texture's format, size and
    // uploaded texels: equal digests sample alike, so a render cache can key
    // on the table without reading it back.
    std::string content_digest;

    // A built-in palette ("colormap-lut", sampler "colormap-lut-sampler"),
    // its format chosen as for an sRGB single palette below.
    static Result<ColormapLUT> new_named(const gpu::Device& device, const gpu::Queue& queue, ColormapType kind);

    // The palette must be 1024 bytes (256 RGBA8 entries), else an
    // InvalidArgument error "Invalid colormap data length: expected 1024
    // bytes, got <n>".
    // Without `srgb` the texture is Rgba8Unorm holding the bytes as given.
    // With it, the texture is Rgba8UnormSrgb holding the bytes (the GPU
    // decodes them when sampling), unless ZK_FORCE_LUT_UNORM is set: then
    // Rgba8Unorm holding the palette converted by to_linear_u8_rgba. Every
    // adapter may sample and copy into Rgba8UnormSrgb, so nothing is asked
    // of the adapter. A texture the device refuses is a Device error.
    static Result<ColormapLUT> new_single_palette(const gpu::Device& device, const gpu::Queue& queue,
                                                        std::span<const std::uint8_t> palette, bool srgb);

    // A whole RGBA8 raster, row after row, shown as a thematic overlay:
    // always Rgba8UnormSrgb ("terrain.thematic_rgba") read with nearest
    // filtering ("terrain.thematic_nearest") so each cell keeps its colour.
    // A side beyond the device's 2D texture limit, or a byte count other
    // than width * height * 4, is an InvalidArgument error.
    static Result<ColormapLUT> new_raster_rgba(const gpu::Device& device, const gpu::Queue& queue,
                                               std::uint32_t width, std::uint32_t height,
                                               std::span<const std::uint8_t> rgba);
};

// "Rgba8UnormSrgb" or "Rgba8Unorm", the name callers report for a table.
std::string_view lut_format_name(WGPUTextureFormat format);

}  // namespace qv::render::colormap
