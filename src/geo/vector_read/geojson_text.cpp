/*
 * Turns a JSON text held in memory into one value in three steps, whose order settles which
 * refusal is given: a nesting scan, the parse, then a look at what follows the parsed document.
 * GeoJSON and other documents take the same path and differ only in the prefix of the message.
 * JSON exceptions end here and come back as failed results.
 */
#include "geo/vector_read/geojson_text.hpp"

#include <string>

#include "foundation/util/json_nesting.hpp"
#include "foundation/util/json_text_end.hpp"

namespace qv::geo::vector_read {

std::string_view json_reader_text(std::string_view what) {
    // Text without the tag, or whose tag is not closed by "] ", comes back whole. The result is a
    // view into `what`, which must outlive it.
    if (what.starts_with("[json.exception.")) {
        const std::size_t end = what.find("] ");
        if (end != std::string_view::npos) return what.substr(end + 2);
    }
    return what;
}

gis::GisResult<nlohmann::json> parse_geojson_text(std::string_view text) {
    return parse_json_document(text, "invalid_geometry: invalid GeoJSON document: ");
}

gis::GisResult<nlohmann::json> parse_json_document(std::string_view text, std::string_view refusal_prefix) {
    const auto invalid_document = [&](std::string_view reason) {
        return gis::GisError::invalid_argument(std::string(refusal_prefix) + std::string(reason));
    };
    // The engine's one nesting scan against GeoJSON's own limit, which the
    // message names.
    static_assert(kMaxGeoJsonNesting <= foundation::util::json::kMaxNestingDepth);
    if (auto at = foundation::util::json::first_bracket_deeper_than(text, kMaxGeoJsonNesting)) {
        return gis::fail(invalid_document("JSON nesting deeper than " + std::to_string(kMaxGeoJsonNesting) +
                                          " levels at byte " + std::to_string(*at)));
    }
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return gis::fail(invalid_document(json_reader_text(foundation::util::json::parse_failure_text(text, e.what()))));
    }
    if (auto fault = foundation::util::json::bytes_after_document(text)) return gis::fail(invalid_document(json_reader_text(*fault)));
    return value;
}

}  // namespace qv::geo::vector_read
