/*
 * Decides whether an authority and code pair names a CRS that can be accepted, and returns it with
 * the authority in upper case. validate_authority_code trims both texts, insists on digits, then
 * hands over to the rules of the authority named. Accepted codes stay text, so leading zeros
 * survive: "04326" passes as EPSG and is returned as "04326".
 */
#include "geo/crs/authority_code.hpp"

#include <cstdint>
#include <optional>

#include "geo/crs/ascii_text.hpp"
#include "geo/crs/planetary_codes.hpp"
#include "geo/projection/epsg_projections.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::geo::crs {

namespace {

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

gis::GisResult<CrsAuthority> check_epsg(std::string code) {
    // Digits only by now, so the one question left is whether the value fits.
    const auto value = code_number(code);
    if (!value) return gis::fail(gis::GisError::invalid_crs("EPSG code " + code + " is not a valid number"));
    // Codes from 4000 to 4999 pass on their number alone, with no projection looked up. Others
    // need a built-in definition, so 4326 takes the first way and 32633 the second.
    const bool geographic_range = *value >= 4000 && *value <= 4999;
    if (!geographic_range && !projection::epsg_projection_definition(*value)) {
        return gis::fail(gis::GisError::invalid_crs(unsupported_epsg_message(code)));
    }
    return CrsAuthority{"EPSG", std::move(code)};
}

gis::GisResult<CrsAuthority> check_iau(std::string code) {
    // Digits only by now, so the one question left is whether the value fits.
    const auto value = code_number(code);
    if (!value) return gis::fail(gis::GisError::invalid_crs("IAU code " + code + " is not a valid number"));
    // West-positive Mars codes are recognised but refused with a message of their own, so the user
    // learns more than that the code is unsupported.
    switch (classify_iau_code(*value)) {
        case IauCodeClass::SupportedMoon:
        case IauCodeClass::SupportedMars:
            return CrsAuthority{"IAU", std::move(code)};
        case IauCodeClass::WestPositiveMars:
            return gis::fail(gis::GisError::invalid_crs(west_positive_iau_message(code)));
        case IauCodeClass::Unknown:
            break;
    }
    return gis::fail(gis::GisError::invalid_crs("unsupported IAU code " + code));
}

}  // namespace

std::string unsupported_epsg_message(std::string_view code) {
    return "unsupported EPSG code " + std::string(code) +
           "; the built-in projection engine supports EPSG:4326, the WGS84 UTM zones (EPSG:326zz/327zz), and a "
           "curated set of projected CRSs (3857, 3395, 2154, 5070, 5041, 5042)";
}

namespace raster_write {

gis::GisResult<CrsAuthority> validate_authority_code(std::string_view authority, std::string_view code) {
    const std::string name = ascii_upper(foundation::util::trim_white_space(authority));
    std::string trimmed_code(foundation::util::trim_white_space(code));
    // Runs before the authority is looked at, so a non-numeric code is reported first even when
    // the authority is unknown too. It is also stricter than code_number, which would accept
    // "+4326".
    if (!all_digits(trimmed_code)) return gis::fail(gis::GisError::invalid_crs("CRS authority code must be numeric"));
    if (name == "EPSG") return check_epsg(std::move(trimmed_code));
    if (name == "IAU") return check_iau(std::move(trimmed_code));
    if (name == "QUARVEX") {
        // Compared as text: the frames are named, not numbered, so "0301"
        // is not the Moon's.
        if (trimmed_code == "301" || trimmed_code == "499") return CrsAuthority{"QUARVEX", std::move(trimmed_code)};
        return gis::fail(gis::GisError::invalid_crs("unsupported QUARVEX body-fixed code " + trimmed_code));
    }
    return gis::fail(gis::GisError::invalid_crs("CRS authority must be EPSG, IAU, or QUARVEX with a numeric code"));
}

}  // namespace raster_write

}  // namespace qv::geo::crs
