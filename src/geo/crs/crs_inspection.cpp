/*
 * Fills one CrsInspection form from either a parsed CRS record or a raster's recorded metadata, so
 * that callers read both alike.
 */
#include "geo/crs/crs_inspection.hpp"

#include "geo/crs/crs_label.hpp"

namespace qv::geo::crs {

namespace {

constexpr std::string_view kAxisOrderPolicy = "traditional_gis_xy";

}  // namespace

CrsInspection inspect_crs_spec(const CrsSpec& spec) {
    return CrsInspection{.source_kind = "crs",
                         .missing = false,
                         .wkt = spec.wkt,
                         .authority = authority_map(spec),
                         .axis_order = "xy",
                         .axis_order_policy = std::string(kAxisOrderPolicy),
                         .warnings = {}};
}

// The authority map is passed on as recorded, without the upper-casing that authority_map applies.
// Its presence alone counts: a map lacking "name" or "code" still makes `missing` false and sets
// the axis order.
CrsInspection inspect_info_crs(const gis::RasterInfo& info, std::string_view source_kind) {
    return CrsInspection{.source_kind = std::string(source_kind),
                         .missing = !info.crs_wkt && !info.crs_authority,
                         .wkt = info.crs_wkt,
                         .authority = info.crs_authority,
                         .axis_order = info.crs_authority ? std::optional<std::string>("xy") : std::nullopt,
                         .axis_order_policy = std::string(kAxisOrderPolicy),
                         .warnings = gis::warnings_with_code(info.warnings, "missing_crs")};
}

}  // namespace qv::geo::crs
