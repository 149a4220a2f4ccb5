/*
 * Settles the CRS a source's coordinates are read in, in two steps. The first function merges the
 * record's CRS with the document's; its result is the metadata CRS that the second weighs against
 * the caller's. Both compare with equivalent_to and build labels only once a conflict is found, so
 * agreeing inputs cannot fail on a label.
 */
#include "geo/vector_reproject/source_crs.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "geo/crs/crs_label.hpp"

namespace qv::geo::vector_reproject {

namespace {

// "CrsMismatch: {lead} {first} {middle} {second}", the first label made
// first, so that its error is the one reported when neither can be made.
gis::GisError crs_conflict(std::string_view lead, const geo::crs::CrsSpec& first, std::string_view middle,
                           const geo::crs::CrsSpec& second) {
    auto first_label = geo::crs::canonical_label(first);
    if (!first_label.ok()) return std::move(first_label).error();
    auto second_label = geo::crs::canonical_label(second);
    if (!second_label.ok()) return std::move(second_label).error();
    return gis::GisError::crs_mismatch("CrsMismatch: " + std::string(lead) + " " + first_label.value() + " " +
                                       std::string(middle) + " " + second_label.value());
}

}  // namespace

gis::GisResult<std::optional<geo::crs::CrsSpec>> reprojection_metadata_crs(std::optional<geo::crs::CrsSpec> info_crs,
                                                                 std::optional<geo::crs::CrsSpec> declared_crs) {
    // With both absent this returns an empty optional as a success; whether a missing CRS is an
    // error is left to the second step, where an explicit CRS can still fill the gap.
    if (!info_crs) return declared_crs;
    if (!declared_crs) return info_crs;
    if (!info_crs->equivalent_to(*declared_crs)) {
        return gis::fail(crs_conflict("input info CRS", *info_crs, "conflicts with GeoJSON CRS", *declared_crs));
    }
    return info_crs;
}

gis::GisResult<geo::crs::CrsSpec> reprojection_source_crs(std::optional<geo::crs::CrsSpec> metadata_crs,
                                                std::optional<geo::crs::CrsSpec> explicit_crs) {
    if (!explicit_crs) {
        if (!metadata_crs) {
            return gis::fail(gis::GisError::missing_crs("missing_crs: vector source has no CRS metadata; provide src_crs"));
        }
        return std::move(*metadata_crs);
    }
    // Absent metadata cannot conflict, so an explicit CRS is then accepted on its own.
    if (metadata_crs && !explicit_crs->equivalent_to(*metadata_crs)) {
        return gis::fail(crs_conflict("explicit src_crs", *explicit_crs, "conflicts with input CRS metadata", *metadata_crs));
    }
    return std::move(*explicit_crs);
}

}  // namespace qv::geo::vector_reproject
