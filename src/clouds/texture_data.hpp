// The cloud layer's textures, generated on the CPU once: a small 3D noise
// volume, a round 2D shape mask and two one-texel sky-coloured cube maps.
// Each comes as the bytes uploaded, with 256-byte rows.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qv::clouds {

// Bytes per uploaded row: the copy alignment of texture uploads.
inline constexpr std::uint32_t kUploadRowBytes = 256;
inline constexpr std::uint32_t kShapeSize = 256;

std::uint8_t noise_texel(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept;
// edge x edge x edge texels, x fastest, each row padded to 256 bytes with
// zeros: 256 * edge * edge bytes. `edge` is at most 256.
std::vector<std::uint8_t> noise_volume_staging(std::uint32_t edge);

std::uint8_t shape_texel(std::uint32_t x, std::uint32_t y) noexcept;
// 256 x 256 texels, one byte each.
std::vector<std::uint8_t> shape_staging();

using CubeFaceColours = std::array<std::array<std::uint8_t, 4>, 6>;
// RGBA of each face of the 1x1 lighting cubes, in layer order.
const CubeFaceColours& irradiance_face_colours() noexcept;
const CubeFaceColours& prefilter_face_colours() noexcept;
// Six 256-byte faces, each with its one texel at the start.
std::vector<std::uint8_t> cube_staging(const CubeFaceColours& faces);

}  // namespace qv::clouds
