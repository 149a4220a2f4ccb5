/*
 * Compares two CRSs with equivalent_to and builds canonical labels only once they differ, so an
 * equivalent pair passes even if no label could be made for it.
 */
#include "geo/vector_clip/crs_agreement.hpp"

#include <string>
#include <utility>

#include "geo/crs/crs_label.hpp"

namespace qv::geo::vector_clip {

gis::GisResult<void> require_equivalent_crs(const geo::crs::CrsSpec& first, std::string_view first_role,
                                            const geo::crs::CrsSpec& second, std::string_view second_role) {
    if (first.equivalent_to(second)) return {};
    // The labels serve the message alone, yet an error in making one is returned in place of the
    // mismatch.
    auto first_label = geo::crs::canonical_label(first);
    if (!first_label.ok()) return gis::fail(std::move(first_label).error());
    auto second_label = geo::crs::canonical_label(second);
    if (!second_label.ok()) return gis::fail(std::move(second_label).error());
    return gis::fail(gis::GisError::crs_mismatch("crs_mismatch: " + std::string(first_role) + " CRS " + first_label.value() +
                                                 " does not match " + std::string(second_role) + " CRS " +
                                                 second_label.value()));
}

}  // namespace qv::geo::vector_clip
