// The check of an authority and code pair before the CRS layer keeps it:
// only codes the built-in engine can serve pass (EPSG geographic codes and
// the built-in projected systems, the supported IAU 2015 Moon and Mars
// systems, the body-fixed frames 301 and 499). The writer checks again
// before it encodes CRS keys.
#pragma once

#include <string>
#include <string_view>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::crs {

// The pair as it is kept: the authority trimmed and upper-cased in ASCII
// ("EPSG", "IAU", "QUARVEX"), the code trimmed and otherwise as given
// (leading zeros stay: "04326").
struct CrsAuthority {
    std::string name;
    std::string code;
    bool operator==(const CrsAuthority&) const = default;
};

// The refusal of an EPSG code the engine has no definition for.
std::string unsupported_epsg_message(std::string_view code);

namespace raster_write {

// Both texts trimmed of Unicode white space. The code must be non-empty
// ASCII digits ("CRS authority code must be numeric", whatever the
// authority), then by authority: EPSG and IAU codes must fit 32 bits ("EPSG
// code {code} is not a valid number"); EPSG 4000-4999 or a built-in
// projected code, IAU a supported code (west-positive Mars codes refused by
// name), QUARVEX exactly "301" or "499". Any other authority: "CRS authority
// must be EPSG, IAU, or QUARVEX with a numeric code". All InvalidCrs.
gis::GisResult<CrsAuthority> validate_authority_code(std::string_view authority, std::string_view code);

}  // namespace raster_write

}  // namespace qv::geo::crs
