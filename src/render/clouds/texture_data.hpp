// The cloud layer's textures, generated on the CPU once: a small 3D noise
// volume that tiles seamlessly, a round 2D shape mask and two one-texel
// sky-coloured cube maps.
// Each comes as the bytes uploaded, with 256-byte rows.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qv::render::clouds {

// Bytes per uploaded row: the copy alignment of texture uploads.
inline constexpr std::uint32_t kUploadRowBytes = 256;
inline constexpr std::uint32_t kShapeSize = 256;

// The texel (x, y, z) of the noise volume of `edge` texels a side: a few
// octaves of gradient noise that repeat exactly once across the volume, so
// that the volume tiles without a seam under repeat addressing (the cloud
// shader samples it far beyond [0, 1]).
std::uint8_t noise_texel(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t edge) noexcept;
// edge x edge x edge texels, x fastest, each row padded to 256 bytes with
// zeros: 256 * edge * edge bytes. `edge` is at most 256.
std::vector<std::uint8_t> noise_volume_staging(std::uint32_t edge);
// The volume's whole mip chain, level 0 (noise_volume_staging) first: each
// level halves the edge by averaging blocks of 2 x 2 x 2 texels, down to a
// single texel, staged like level 0. The cloud shader samples octaves far
// finer than a pixel; the coarser levels give them the noise's average
// there instead of an aliased pattern. Averaging whole blocks keeps every
// level tiling seamlessly. `edge` is a power of two, at most 256.
std::vector<std::vector<std::uint8_t>> noise_volume_mip_staging(std::uint32_t edge);

std::uint8_t shape_texel(std::uint32_t x, std::uint32_t y) noexcept;
// 256 x 256 texels, one byte each.
std::vector<std::uint8_t> shape_staging();

using CubeFaceColours = std::array<std::array<std::uint8_t, 4>, 6>;
// RGBA of each face of the 1x1 lighting cubes, in layer order.
const CubeFaceColours& irradiance_face_colours() noexcept;
const CubeFaceColours& prefilter_face_colours() noexcept;
// Six 256-byte faces, each with its one texel at the start.
std::vector<std::uint8_t> cube_staging(const CubeFaceColours& faces);

}  // namespace qv::render::clouds
