// What the terrain frame is about to bind, checked against the input ranges
// that the terrain shader's proof assumes. Only while a runtime-contract
// collection is open on the calling thread (a certified render); otherwise
// nothing is examined.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::terrain::renderer {

inline constexpr std::size_t kTerrainUniformFloats = 44;
inline constexpr std::size_t kShadingUniformFloats = 44;

struct TerrainContractInputs {
    std::string_view label;                           // the calling frame's label
    std::span<const float> terrain_uniforms;          // u_terrain (binding 0)
    std::span<const float> shading_uniforms;          // u_shading (binding 5)
    float water_mask_max = 0.0f;                      // largest quantised mask value / 255
    std::array<std::array<float, 4>, 8> overlay{};    // u_overlay rows (binding 8)
    std::span<const float> heights;                   // the height texture's samples (binding 1)
    std::uint32_t height_width = 0, height_height = 0;
    std::array<float, 4> water_optics{};              // water reflection block (group 5, binding 0)
    std::array<float, 4> water_color{};
};

// Records one observation of "terrain_pbr_pom" ("fs_main") with its 37
// checks. A uniform block of the wrong length or a height texture whose
// samples do not match its size is refused (InvalidArgument) before any
// check; a failed check is returned (Render) with the alarms joined by "; ".
// Passing and excluded observations stay with the thread's collection.
Result<void> record_terrain_contract_observation(const TerrainContractInputs& inputs);

}  // namespace qv::terrain::renderer
