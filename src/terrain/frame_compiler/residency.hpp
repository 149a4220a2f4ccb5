// The virtual-texture residency of a compiled frame: for each material
// source, the pages of the terrain's material virtual texture under the
// camera's footprint at the mip level matching the screen resolution,
// together with all their coarser ancestors up to the last level of the
// page pyramid.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <set>

#include "foundation/core/error.hpp"
#include "terrain/frame_compiler/canonical_json.hpp"
#include "foundation/memory/ledger.hpp"

namespace qv::terrain::frame_compiler {

// One page. Ordered by family slot, material index, x, y, then mip level.
struct VidovezResidencyRecord {
    std::uint32_t family_slot = 0;
    std::uint32_t material_index = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t mip_level = 0;

    auto operator<=>(const VidovezResidencyRecord&) const = default;
};

// Host memory one page takes while its frame is built, booked against the
// host-visible budget before any page is made: its set node (64 bytes), its
// page entry and the normalized copy of it (five members each, about 540
// bytes apiece), and its text in the section and in the frame (about 66
// bytes each). The peak measured with glibc is about 1.3 KiB a page.
inline constexpr std::uint64_t kResidencyPageBuildBytes = 1280;

// The pages of a virtual texture, and the booking of the memory that
// building them into a frame takes; keep it until the frame is built.
struct ResidencyPages {
    std::set<VidovezResidencyRecord> pages;
    std::optional<foundation::memory::ResourceHandle> booking;  // none for an empty set
};

// The pages of the scene's "virtual_texture" (none when absent or null);
// the scene must be in canonical form. The pages are counted first and
// kResidencyPageBuildBytes a page booked as host memory: a set the budget
// cannot hold, or the process cannot obtain, is
// refused with the registry's error (Budget, or ENOMEM) as the cause of
// "virtual_texture residency of N pages", and nothing is built.
Result<ResidencyPages> parse_virtual_texture(const Json& scene);

// The payload's "residency" array: one object per page with "family_slot",
// "material_index", "mip_level", "x" and "y", in page order.
Json residency_entries(const std::set<VidovezResidencyRecord>& pages);

}  // namespace qv::terrain::frame_compiler
