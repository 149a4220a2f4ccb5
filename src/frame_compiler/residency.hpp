// The virtual-texture residency of a compiled frame: for each material
// source, the pages of the terrain's material virtual texture under the
// camera's footprint at the mip level matching the screen resolution,
// together with all their coarser ancestors up to the last level of the
// page pyramid.
#pragma once

#include <compare>
#include <cstdint>
#include <set>

#include "core/error.hpp"
#include "frame_compiler/canonical_json.hpp"

namespace qv::frame_compiler {

// One page. Ordered by family slot, material index, x, y, then mip level.
struct VidovezResidencyRecord {
    std::uint32_t family_slot = 0;
    std::uint32_t material_index = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t mip_level = 0;

    auto operator<=>(const VidovezResidencyRecord&) const = default;
};

// The pages of the scene's "virtual_texture" (none when absent or null);
// the scene must be in canonical form.
Result<std::set<VidovezResidencyRecord>> parse_virtual_texture(const Json& scene);

// The payload's "residency" array: one object per page with "family_slot",
// "material_index", "mip_level", "x" and "y", in page order.
Json residency_entries(const std::set<VidovezResidencyRecord>& pages);

}  // namespace qv::frame_compiler
