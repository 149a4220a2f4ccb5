#include "geo/vector_reproject/source_crs.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "geo/crs/crs_label.hpp"

namespace qv::gis {

namespace {

// "CrsMismatch: {lead} {first} {middle} {second}", the first label made
// first, so that its error is the one reported when neither can be made.
GisError crs_conflict(std::string_view lead, const crs::CrsSpec& first, std::string_view middle,
                      const crs::CrsSpec& second) {
    auto first_label = crs::canonical_label(first);
    if (!first_label.ok()) return std::move(first_label).error();
    auto second_label = crs::canonical_label(second);
    if (!second_label.ok()) return std::move(second_label).error();
    return GisError::crs_mismatch("CrsMismatch: " + std::string(lead) + " " + first_label.value() + " " +
                                  std::string(middle) + " " + second_label.value());
}

}  // namespace

GisResult<std::optional<crs::CrsSpec>> reprojection_metadata_crs(std::optional<crs::CrsSpec> info_crs,
                                                                 std::optional<crs::CrsSpec> declared_crs) {
    if (!info_crs) return declared_crs;
    if (!declared_crs) return info_crs;
    if (!info_crs->equivalent_to(*declared_crs)) {
        return fail(crs_conflict("input info CRS", *info_crs, "conflicts with GeoJSON CRS", *declared_crs));
    }
    return info_crs;
}

GisResult<crs::CrsSpec> reprojection_source_crs(std::optional<crs::CrsSpec> metadata_crs,
                                                std::optional<crs::CrsSpec> explicit_crs) {
    if (!explicit_crs) {
        if (!metadata_crs) {
            return fail(GisError::missing_crs("missing_crs: vector source has no CRS metadata; provide src_crs"));
        }
        return std::move(*metadata_crs);
    }
    if (metadata_crs && !explicit_crs->equivalent_to(*metadata_crs)) {
        return fail(crs_conflict("explicit src_crs", *explicit_crs, "conflicts with input CRS metadata", *metadata_crs));
    }
    return std::move(*explicit_crs);
}

}  // namespace qv::gis
