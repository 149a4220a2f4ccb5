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
    // The engine's one nesting scan, with the levels GeoJSON does not grant
    // counted as already open: the first bracket past the GeoJSON limit is
    // the one it reports.
    static_assert(kMaxGeoJsonNesting <= util::json::kMaxNestingDepth);
    if (auto fault = util::json::nesting_fault(text, util::json::kMaxNestingDepth - kMaxGeoJsonNesting)) {
        return fail(invalid_document(*fault));
    }
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return fail(invalid_document(reader_text(e.what())));
    }
}

}  // namespace qv::gis
