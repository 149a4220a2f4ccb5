// The query text asked of an endpoint for the nodes and ways of a rectangle
// that carry the wanted tags, and the GET URL that carries it. Keys and
// values are written as quoted strings with their quotes and backslashes
// escaped, so that no tag text can end a string early and change what the
// query asks.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::osm_query {

// The tags' condition, keys in ascending byte order: ["key"] for a value
// true, ["key"="value"] for a string, nothing for any other value. Tags that
// are no object are an InvalidArgument "invalid_argument: tags must be a
// dict"; a key or value written that holds a control character another.
gis::GisResult<std::string> overpass_tag_filter(const nlohmann::json& tags);

// How the conditions of a tag set combine: an element must meet all of them
// (one node and one way statement with the whole filter), or any one (a
// node and a way statement per condition, in key order, whose union the
// endpoint returns).
enum class OverpassConditions { All, Any };

// "[out:json];(node<filter>(S,W,N,E);way<filter>(S,W,N,E););out body;>;out
// skel qt;" with the numbers in their shortest plain decimal form; for Any,
// the pair of statements once per condition inside the parentheses.
gis::GisResult<std::string> overpass_query_text(const gis::Bounds& aoi, const nlohmann::json& tags,
                                                OverpassConditions conditions = OverpassConditions::All);

// The endpoint, "&" when it already holds "?" (else "?"), "data=" and the
// query percent-encoded byte by byte (letters, digits and "-._~" kept).
std::string overpass_request_url(std::string_view endpoint, std::string_view query);

// The shortest decimal that reads back as the same double, positional (no
// exponent), without a fractional part when whole: 13.0 is "13", 1e-7
// "0.0000001", -0.0 "-0". For finite values.
void append_query_number(std::string& out, double value);

}  // namespace qv::geo::osm_query
