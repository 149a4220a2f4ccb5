// How a CRS record is named: the canonical label every message,
// report and Python getter shows, the authority map Python sees, and the
// normalising parse of CRS text that re-prints an EPSG code in plain
// decimal before parsing it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::crs {

// The first that applies: "quarvex:" and the custom projection's text
// ("quarvex:WebMercator"); the authority upper-cased, ":" and the code as
// kept ("IAU:+30100"); the WKT itself; else MissingCrs "missing_crs: CRS
// definition is empty".
gis::GisResult<std::string> canonical_label(const CrsSpec& spec);
// The label, or "<unknown>" where a message only needs a name.
std::string label_or_unknown(const CrsSpec& spec);

// {"name": upper-cased authority, "code": code as kept}; none without an
// authority.
std::optional<std::map<std::string, std::string>> authority_map(const CrsSpec& spec);

// Trimmed; "epsg:+04326" and the like become "EPSG:4326" before
// CrsSpec::from_string, anything else goes to it as given.
gis::GisResult<CrsSpec> parse_crs_string(std::string_view text);

}  // namespace qv::geo::crs
