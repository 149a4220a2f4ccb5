// A GeoJSON text read without ever holding the whole of it or a value tree
// of the whole document: a checking pass goes through the bytes (UTF-8,
// nesting, a NUL), a second reading keeps only the top-level members that
// describe the layer (the skeleton), and a third builds the document's
// features one after another and hands each on. The text comes a chunk at
// a time, read again from its start for each pass.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "geo/gis/gis_error.hpp"

namespace qv::gis {

// A text read from its first byte once per pass, a chunk at a time.
class TextChunks {
public:
    virtual ~TextChunks() = default;
    // Starts the next pass at the first byte.
    virtual GisResult<void> rewind() = 0;
    // The bytes after the last chunk given, empty at the end of the text;
    // valid until the next call.
    virtual GisResult<std::string_view> next() = 0;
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
};

// In this order, the first refusal ending the read: bytes that are not
// UTF-8 (Io "stream did not contain valid UTF-8"); then, as
// parse_geojson_text refuses them, nesting deeper than kMaxGeoJsonNesting,
// the reader's errors and bytes after the document; a read error of the
// text as it is.
GisResult<GeoJsonSkeleton> parse_geojson_skeleton(TextChunks& text);

// What the feature pass builds and hands on.
enum class GeoJsonBody {
    // Each element of the last top-level "features" array, in order.
    FeatureElements,
    // The whole top-level value, once (a Feature or a bare geometry).
    WholeDocument,
};

// Hands on the values `body` names, of a text that parse_geojson_skeleton
// accepted; `take` returns false to stop, and then so does this (true
// otherwise). A text that no longer reads as it did in the earlier passes
// (the file changed under the reader) is an Io error.
GisResult<bool> for_each_geojson_feature(TextChunks& text, const GeoJsonSkeleton& skeleton, GeoJsonBody body,
                                         const std::function<bool(nlohmann::json&&)>& take);

}  // namespace qv::gis
