// The CRS of a vector source, decided from what it carries: a GeoJSON CRS
// name, "crs_authority" / "crs_wkt" members of an "info" object (a previous
// result's or a feature's), or a vector metadata record. Each resolver gives
// a CRS, no CRS (not an error: the caller decides what that means) or an
// error. Candidates merge by one rule: equivalent ones keep the first,
// different ones fail, so no source overrides another.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/vector_crs/vector_crs_fields.hpp"

namespace qv::geo::vector_crs {

using OptionalCrs = gis::GisResult<std::optional<geo::crs::CrsSpec>>;

// A GeoJSON CRS name; any refusal becomes InvalidCrs "invalid_crs: " and
// the refusal's own message.
gis::GisResult<geo::crs::CrsSpec> parse_vector_crs_spec(std::string_view text);

// The members of an info object, each absent when missing. An authority
// object with both "name" and "code" (read as text: strings as they are,
// other values as their compact JSON, null as absent) wins and its errors
// pass unchanged; otherwise a WKT string that is not blank; else no CRS.
OptionalCrs crs_spec_from_authority_wkt(const nlohmann::json* authority, const nlohmann::json* wkt);

// Unlike the JSON reader, an incomplete authority map fails instead of
// falling back to the WKT.
OptionalCrs crs_spec_from_vector_crs_fields(const VectorCrsFields& info);

// Both absent: none; one present: that one; equivalent: the first;
// otherwise CrsMismatch "crs_mismatch: {label} CRS {first} conflicts with
// {second}" with both canonical labels.
OptionalCrs compatible_metadata_crs(std::optional<geo::crs::CrsSpec> first, std::optional<geo::crs::CrsSpec> second,
                                    std::string_view label);

// Merges the CRS of every feature's "info" object, in order, into the CRS
// decided so far, under the label "source".
OptionalCrs merge_feature_level_crs(const std::vector<nlohmann::json>& features, std::optional<geo::crs::CrsSpec> initial);

// {"authority": {"code", "name"} or null, "source_kind": "vector",
// "wkt": text or null}.
nlohmann::json crs_json(const geo::crs::CrsSpec& crs);

}  // namespace qv::geo::vector_crs
