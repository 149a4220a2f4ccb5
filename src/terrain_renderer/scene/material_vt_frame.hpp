// The terrain frame's steps of the material virtual texture: the check
// before a render that every requested family has a source, and the
// preparation before the terrain is drawn, which pages in what the frame
// needs and writes the blocks the terrain shader reads.
#pragma once

#include <array>
#include <cstdint>

#include "core/error.hpp"
#include "core/result.hpp"
#include "terrain_params/terrain_params.hpp"

namespace qv::material_vt {
class TerrainMaterialVTRuntime;
}

namespace qv::terrain_renderer {

class TerrainScene;

inline constexpr std::size_t kVtUniformFloats = 40;      // 160 bytes
inline constexpr std::size_t kVtFallbackFloats = 64;     // 16 colours, albedo first

// The shader's virtual-texture block: zero (off) without a runtime.
std::array<float, kVtUniformFloats> vt_uniform_block(const material_vt::TerrainMaterialVTRuntime* runtime);
// Albedo, normal and mask fallbacks, four of each (one per material).
std::array<float, kVtFallbackFloats> vt_fallback_block(const material_vt::TerrainMaterialVTRuntime* runtime);

Result<void> validate_material_vt_request(TerrainScene& scene, const terrain_params::TerrainParams& params,
                                          std::uint32_t material_count);

// True when the virtual texture is active this frame. Pages are uploaded
// and waited for here, before the frame's own passes run.
Result<bool> prepare_material_vt_frame(TerrainScene& scene, const terrain_params::TerrainParams& params,
                                       std::uint32_t material_layer_count, std::uint32_t width,
                                       std::uint32_t height);

}  // namespace qv::terrain_renderer
