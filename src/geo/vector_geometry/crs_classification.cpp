#include "geo/vector_geometry/crs_classification.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "geo/crs/crs_codes.hpp"
#include "geo/vector_crs/vector_crs.hpp"
#include "vector/geometry/antimeridian.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_geometry {

namespace {

namespace geometry = vector::geometry;

enum class CrsClass { Geographic, Planar, OtherGeographic, Geocentric, Unlisted };

// Projected CRSs whose coordinates the operations may take as planar in the
// CRS's own units: Lambert-93, the world Mercators, the equidistant
// cylindricals, the universal polar stereographics, CONUS Albers, and every
// UTM zone on WGS 84 (tested by range).
constexpr std::array<std::uint32_t, 8> kProjected = {2154, 3395, 3857, 4087, 4088, 5041, 5042, 5070};
constexpr std::array<std::uint32_t, 14> kOtherGeographic = {4171, 4230, 4258, 4267, 4269, 4277, 4283,
                                                            4490, 4612, 4617, 4674, 4759, 4937, 4979};
constexpr std::array<std::uint32_t, 2> kGeocentric = {4936, 4978};

template <std::size_t N>
bool listed(const std::array<std::uint32_t, N>& codes, std::uint32_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

CrsClass class_of(std::uint32_t code) {
    if (code == 4326) return CrsClass::Geographic;
    const bool utm = (code >= 32601 && code <= 32660) || (code >= 32701 && code <= 32760);
    if (utm || listed(kProjected, code)) return CrsClass::Planar;
    if (listed(kOtherGeographic, code)) return CrsClass::OtherGeographic;
    if (listed(kGeocentric, code)) return CrsClass::Geocentric;
    return CrsClass::Unlisted;
}

// The metadata's authority or WKT as a CRS; none for metadata that is not
// an object or names no usable CRS.
vector_crs::OptionalCrs metadata_crs(const std::optional<nlohmann::json>& metadata) {
    if (!metadata || !metadata->is_object()) return std::optional<geo::crs::CrsSpec>();
    return vector_crs::crs_spec_from_authority_wkt(geometry::json_member(*metadata, "authority"),
                                                   geometry::json_member(*metadata, "wkt"));
}

}  // namespace

namespace {

gis::GisError not_identified(const std::string& op) {
    return gis::GisError::invalid_crs("invalid_crs: " + op +
                                      " requires an EPSG-identified CRS to determine geographic-versus-planar handling");
}

// The refusal of an EPSG code outside the two accepted classes.
gis::GisResult<bool> classify_code(std::uint32_t code, const std::string& op) {
    const std::string epsg = "EPSG:" + std::to_string(code);
    switch (class_of(code)) {
        case CrsClass::Geographic: return true;
        case CrsClass::Planar: return false;
        case CrsClass::OtherGeographic:
            return gis::fail(gis::GisError::invalid_crs("invalid_crs: geographic CRS " + epsg + " is not supported for " + op +
                                                        "; only EPSG:4326 is handled geographically (geodesic metres, "
                                                        "dateline-aware)"));
        case CrsClass::Geocentric:
            return gis::fail(gis::GisError::invalid_crs("invalid_crs: geocentric CRS " + epsg +
                                                        " has 3D Cartesian axes and is not supported for " + op));
        case CrsClass::Unlisted: break;
    }
    return gis::fail(gis::GisError::invalid_crs("invalid_crs: " + epsg +
                                                " is not in the built-in geographic/projected classification table; " + op +
                                                " supports EPSG:4326 and the curated projected CRSs"));
}

}  // namespace

gis::GisResult<bool> classify_crs(const geo::crs::CrsSpec& spec, std::string_view operation) {
    if (spec.projection) return false;
    const std::optional<std::uint32_t> code = geo::crs::epsg_code(spec);
    if (!code) return gis::fail(not_identified(std::string(operation)));
    return classify_code(*code, std::string(operation));
}

gis::GisError unparsed_crs_refusal(std::string_view text, std::string_view operation, gis::GisError parser_refusal) {
    std::string_view rest = text;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    const bool epsg = rest.size() > 5 && (rest[0] == 'E' || rest[0] == 'e') && (rest[1] == 'P' || rest[1] == 'p') &&
                      (rest[2] == 'S' || rest[2] == 's') && (rest[3] == 'G' || rest[3] == 'g') && rest[4] == ':';
    if (epsg) {
        const std::string_view digits = rest.substr(5);
        std::uint64_t code = 0;
        bool numeric = !digits.empty() && digits.size() <= 9;
        for (const char c : digits) {
            numeric = numeric && c >= '0' && c <= '9';
            if (numeric) code = code * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (numeric) {
            auto classified = classify_code(static_cast<std::uint32_t>(code), std::string(operation));
            if (!classified.ok()) return std::move(classified).error();
        }
    }
    return parser_refusal;
}

gis::GisResult<bool> resolve_geographic(NormalizedInput& input, const std::optional<geo::crs::CrsSpec>& explicit_crs) {
    auto from_metadata = metadata_crs(input.crs_metadata);
    if (!from_metadata.ok()) return gis::fail(std::move(from_metadata).error());
    auto merged = vector_crs::compatible_metadata_crs(explicit_crs, std::move(from_metadata).value(), "geometry");
    if (!merged.ok()) return gis::fail(std::move(merged).error());
    if (!merged.value()) {
        return gis::fail(gis::GisError::missing_crs(
            "missing_crs: geometry operation requires an explicit crs=... or embedded CRS metadata on the input; "
            "coordinate ranges are not used to infer a CRS"));
    }
    auto geographic = classify_crs(*merged.value(), "geometry operations");
    if (geographic.ok() && !input.crs_metadata && explicit_crs) input.crs_metadata = vector_crs::crs_json(*explicit_crs);
    return geographic;
}

std::vector<geometry::Geometry> dateline_normalized(std::span<const geometry::Geometry> geometries, bool geographic) {
    std::vector<geometry::Geometry> copies(geometries.begin(), geometries.end());
    if (geographic) {
        for (geometry::Geometry& g : copies) geometry::unwrap_geometry(g);
    }
    return copies;
}

}  // namespace qv::geo::vector_geometry
