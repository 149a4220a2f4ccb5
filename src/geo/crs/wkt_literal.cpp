/*
 * Recognises CRS WKT by its leading keyword and checks it as text, without parsing its structure.
 * wkt_kind does the recognising; the raster_tags validator adds a bracket check, and the
 * raster_write validator runs that one first and then also requires WGS 84 and a datum. Both
 * validators return the trimmed text with its letter case unchanged.
 */
#include "geo/crs/wkt_literal.hpp"

#include <array>

#include "geo/crs/ascii_text.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::geo::crs {

namespace {

bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A depth below zero ends the scan at once, so "][" is refused although its counts match.
bool brackets_balance(std::string_view text) {
    std::int64_t depth = 0;
    for (const char c : text) {
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (--depth < 0) return false;
        }
    }
    return depth == 0;
}

}  // namespace

WktKind wkt_kind(std::string_view text) {
    const std::string_view body = foundation::util::trim_white_space(text);
    // The bracket belongs to the keyword, so "GEOGCS" alone or followed by a space is not
    // recognised.
    for (const std::string_view keyword : {std::string_view("GEOGCRS["), std::string_view("GEOGCS[")}) {
        if (starts_with_ignore_case(body, keyword)) return WktKind::Geographic;
    }
    for (const std::string_view keyword : {std::string_view("PROJCRS["), std::string_view("PROJCS[")}) {
        if (starts_with_ignore_case(body, keyword)) return WktKind::Projected;
    }
    return WktKind::NotWkt;
}

namespace raster_tags {

bool looks_like_wkt(std::string_view text) { return wkt_kind(text) != WktKind::NotWkt; }

gis::GisResult<std::string> validate_wkt_literal(std::string_view text) {
    const std::string_view trimmed = foundation::util::trim_white_space(text);
    if (!looks_like_wkt(trimmed)) {
        return gis::fail(gis::GisError::invalid_crs("CRS WKT must start with a supported WKT CRS token"));
    }
    if (!brackets_balance(trimmed)) return gis::fail(gis::GisError::invalid_crs("CRS WKT has unbalanced brackets"));
    return std::string(trimmed);
}

}  // namespace raster_tags

namespace raster_write {

gis::GisResult<std::string> validate_wkt_literal(std::string_view text) {
    auto trimmed = raster_tags::validate_wkt_literal(text);
    if (!trimmed) return trimmed;
    // The upper-case copy serves the searches only; the caller gets the original spelling.
    const std::string upper = ascii_upper(*trimmed);
    const bool names_wgs84 = contains(upper, "WGS 84") || contains(upper, "WGS_1984");
    // Either a single datum or a datum ensemble will do.
    const bool has_datum = contains(upper, "DATUM[") || contains(upper, "ENSEMBLE[");
    if (!names_wgs84 || !has_datum) {
        return gis::fail(gis::GisError::invalid_crs(
            "only WGS 84 WKT is validated; use EPSG:4326 or EPSG:3857 for authority CRS"));
    }
    return trimmed;
}

}  // namespace raster_write

// Only the spelling with a space counts, in any letter case; a geographic WKT naming just WGS_1984
// gives false.
bool wkt_is_geographic_wgs84(std::string_view text) {
    return wkt_kind(text) == WktKind::Geographic && contains(ascii_upper(text), "WGS 84");
}

}  // namespace qv::geo::crs
