/*
 * Turns height system names into values and back through one table whose positions match the
 * enum's numbers.
 */
#include "geo/scene_domain/dem_height_system.hpp"

#include <array>
#include <string>

#include "foundation/util/debug_text.hpp"

namespace qv::geo::scene_domain {

namespace {

// In the order of the values.
constexpr std::array<std::string_view, 4> kHeightSystemNames = {"unspecified", "orthometric_egm96", "ellipsoidal",
                                                                "chart_datum"};

}  // namespace

gis::GisResult<DemHeightSystem> DemHeightSystem::parse(std::string_view text) {
    for (std::size_t i = 0; i < kHeightSystemNames.size(); ++i) {
        // The index found is the value itself: "ellipsoidal" sits at index 2, which is
        // Ellipsoidal. Reordering the table or the enum alone would silently change meanings.
        if (kHeightSystemNames[i] == text) return DemHeightSystem(static_cast<Value>(i));
    }
    return gis::fail(gis::GisError::invalid_argument("invalid_argument: unsupported height_system " + foundation::util::debug_quote(text)));
}

std::string_view DemHeightSystem::name() const noexcept { return kHeightSystemNames[value_]; }

}  // namespace qv::geo::scene_domain
