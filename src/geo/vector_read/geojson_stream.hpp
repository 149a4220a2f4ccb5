// A GeoJSON text read without ever holding the whole of it or a value tree
// of the whole document: a scan of the bytes checks them (UTF-8, nesting, a
// NUL) and finds the top-level members that describe the layer (the
// skeleton); then the parser reads the text, checking all of it, and builds
// the document's features one after another, handing each on. The text
// comes a chunk at a time, read again from its start for each pass.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_read {

// A text read from its first byte once per pass, a chunk at a time.
class TextChunks {
public:
    virtual ~TextChunks() = default;
    // Starts the next pass at the first byte.
    virtual gis::GisResult<void> rewind() = 0;
    // The bytes after the last chunk given, empty at the end of the text;
    // valid until the next call.
    virtual gis::GisResult<std::string_view> next() = 0;
};

struct GeoJsonSkeleton {
    // The top-level "type", "name" and "crs" members that the document has
    // (the last of a repeated name), or null when its top-level value is
    // not an object.
    nlohmann::json members;
    // How many top-level "features" members the document has, and whether
    // the last of them (the one a reader keeps) is an array.
    std::size_t features_members = 0;
    bool last_features_is_array = false;
    // The parser's wording of a NUL byte in the text, which it would take
    // for the end: refused once the text before it parsed.
    std::optional<std::string> nul_fault;
    // The same NUL as the parser's failure where it stopped the parse
    // inside the document.
    std::optional<std::string> nul_inside_fault;
};

// Refuses, in this order, bytes that are not UTF-8 (Io "stream did not
// contain valid UTF-8") and, as parse_geojson_text does, nesting deeper
// than kMaxGeoJsonNesting; a read error of the text as it is. The skeleton
// is only right of a text that for_each_geojson_feature then accepts.
gis::GisResult<GeoJsonSkeleton> parse_geojson_skeleton(TextChunks& text);

// What the feature pass builds and hands on.
enum class GeoJsonBody {
    // Each element of the last top-level "features" array, in order.
    FeatureElements,
    // The whole top-level value, once (a Feature or a bare geometry).
    WholeDocument,
    // Nothing: the text is only checked.
    Nothing,
};

// Hands on the values `body` names, of a text that parse_geojson_skeleton
// accepted, while the parser checks the whole text: its refusals are
// parse_geojson_text's (the reader's errors, then bytes after the
// document), and come after values were handed on (the caller drops them).
// When `take` returns false nothing more is built or handed on, the rest of
// the text is still checked, and the result is false (true otherwise). A
// text nested deeper than the scan found is Io "GeoJSON text changed while
// it was read".
gis::GisResult<bool> for_each_geojson_feature(TextChunks& text, const GeoJsonSkeleton& skeleton, GeoJsonBody body,
                                              const std::function<bool(nlohmann::json&&)>& take);

}  // namespace qv::geo::vector_read
