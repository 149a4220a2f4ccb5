#include "geo/vector_clip/crs_agreement.hpp"

#include <string>
#include <utility>

#include "geo/crs/crs_label.hpp"

namespace qv::gis {

GisResult<void> require_equivalent_crs(const crs::CrsSpec& first, std::string_view first_role,
                                       const crs::CrsSpec& second, std::string_view second_role) {
    if (first.equivalent_to(second)) return {};
    auto first_label = crs::canonical_label(first);
    if (!first_label.ok()) return fail(std::move(first_label).error());
    auto second_label = crs::canonical_label(second);
    if (!second_label.ok()) return fail(std::move(second_label).error());
    return fail(GisError::crs_mismatch("crs_mismatch: " + std::string(first_role) + " CRS " + first_label.value() +
                                       " does not match " + std::string(second_role) + " CRS " +
                                       second_label.value()));
}

}  // namespace qv::gis
