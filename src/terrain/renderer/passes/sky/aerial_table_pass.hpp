// The frame's aerial-perspective table: a small compute pass, recorded with
// the sky, fills a 3D table of the light the air scatters into view
// segments and of their transmittance, for the frame's camera altitude, sun
// and atmosphere; the terrain program then reads a pixel's aerial
// perspective from it instead of marching the atmosphere per pixel. The
// table is derived from the frame's settings alone, so nothing about it
// enters a cache key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/params/decoded_settings.hpp"
#include "terrain/renderer/base/scene_types.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// Texels of the table: azimuth, elevation, then three blocks of the length
// axis (transmittance, Rayleigh and Mie in-scatter); the shaders' constants.
inline constexpr std::array<std::uint32_t, 3> kAerialTableSize = {16, 64, 3 * 64};

// Records the fill of the frame's table into `encoder` when the frame draws
// aerial perspective; nothing (no pass, no texture) otherwise. The kernel
// reads the terrain block and the scene's fog block as the terrain pass
// binds them: the fog block is written before the frame is submitted, so
// the table and the terrain see the same values.
Result<std::optional<ViewedTexture>> record_aerial_table(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                         const terrain::params::DecodedTerrainSettings& decoded,
                                                         const gpu::Buffer& terrain_uniforms);

}  // namespace qv::terrain::renderer
