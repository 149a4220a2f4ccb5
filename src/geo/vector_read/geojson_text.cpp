#include "geo/vector_read/geojson_text.hpp"

#include <string>

#include "foundation/util/json_nesting.hpp"

namespace qv::gis {

namespace {

GisError invalid_document(std::string_view reason) {
    return GisError::invalid_argument("invalid_geometry: invalid GeoJSON document: " + std::string(reason));
}

// The reader's own text without its "[json.exception.parse_error.101] "
// tag, which says nothing to the person reading the message.
std::string_view reader_text(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        const std::size_t end = what.find("] ");
        if (end != std::string_view::npos) return what.substr(end + 2);
    }
    return what;
}

}  // namespace

GisResult<nlohmann::json> parse_geojson_text(std::string_view text) {
    // The engine's one nesting scan against GeoJSON's own limit, which the
    // message names.
    static_assert(kMaxGeoJsonNesting <= util::json::kMaxNestingDepth);
    if (auto at = util::json::first_bracket_deeper_than(text, kMaxGeoJsonNesting)) {
        return fail(invalid_document("JSON nesting deeper than " + std::to_string(kMaxGeoJsonNesting) +
                                     " levels at byte " + std::to_string(*at)));
    }
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return fail(invalid_document(reader_text(e.what())));
    }
}

}  // namespace qv::gis
