/*
 * Reads the legacy CRS name out of a GeoJSON document and reduces the spellings it knows to an
 * "EPSG:<digits>" text for the shared CRS parser. The result has three outcomes: no CRS named, a
 * parsed CRS, or an error. The tests run from the most direct form to the loosest, and the first
 * that matches decides.
 */
#include "geo/vector_read/geojson_crs.hpp"

#include <array>
#include <string>
#include <string_view>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/unicode_text.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_read {

namespace {

using nlohmann::json;
using vector::geometry::json_member;

// The OGC names of WGS 84 with longitude first, as GeoJSON writers put in
// nearly every file they write: the engine's EPSG:4326, which keeps x as
// longitude, is the same CRS.
constexpr std::array<std::string_view, 2> kCrs84Names = {"urn:ogc:def:crs:OGC:1.3:CRS84", "OGC:CRS84"};

// Tried in this order, each at its last occurrence.
constexpr std::array<std::string_view, 3> kEpsgPatterns = {"EPSG::", "EPSG/0/", "EPSG/"};

// Points into the document, which must outlive the use of the name. A member of the wrong type at
// any level counts as no name, not as an error.
const std::string* crs_name(const json& document) {
    const json* crs = json_member(document, "crs");
    if (crs == nullptr || !crs->is_object()) return nullptr;
    const json* properties = json_member(*crs, "properties");
    if (properties == nullptr || !properties->is_object()) return nullptr;
    const json* name = json_member(*properties, "name");
    if (name == nullptr || !name->is_string()) return nullptr;
    return &name->get_ref<const std::string&>();
}

bool all_digits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

vector_crs::OptionalCrs parsed(std::string_view text) {
    auto spec = vector_crs::parse_vector_crs_spec(text);
    if (!spec.ok()) return gis::fail(std::move(spec).error());
    return std::optional<geo::crs::CrsSpec>(std::move(spec).value());
}

}  // namespace

vector_crs::OptionalCrs geojson_crs(const json& document) {
    const std::string* found = crs_name(document);
    if (found == nullptr) return std::optional<geo::crs::CrsSpec>();
    const std::string_view name = foundation::util::trim_white_space(*found);
    if (name.empty()) return std::optional<geo::crs::CrsSpec>();
    // Such a name is never tried against the patterns below, so "EPSG::4326" reaches the parser
    // with both colons.
    if (name.size() >= 5 && foundation::util::ascii_lower(name.substr(0, 5)) == "epsg:") return parsed(name);
    for (std::string_view crs84 : kCrs84Names) {
        if (name == crs84) return parsed("EPSG:4326");
    }
    // Order matters: "def/crs/EPSG/0/3857" gives 3857 through "EPSG/0/", whereas "EPSG/" would
    // leave "0/3857", which is not all digits. A URN with a version, "EPSG:9.8:3857" after its
    // prefix, matches no pattern and is refused.
    for (std::string_view pattern : kEpsgPatterns) {
        const std::size_t at = name.rfind(pattern);
        if (at == std::string_view::npos) continue;
        const std::string_view digits = name.substr(at + pattern.size());
        if (all_digits(digits)) return parsed("EPSG:" + std::string(digits));
    }
    return gis::fail(gis::GisError::invalid_crs("invalid_crs: unsupported GeoJSON CRS name " + foundation::util::debug_quote(name)));
}

}  // namespace qv::geo::vector_read
