#include "geo/osm_features/osm_json_text.hpp"

#include <string>
#include <nlohmann/json.hpp>

#include "foundation/util/json_nesting.hpp"
#include "foundation/util/json_text_end.hpp"

namespace qv::geo::osm_features {

namespace {

gis::GisError invalid_osm_json(std::string_view reason) {
    return gis::GisError::invalid_argument("malformed_payload: invalid OSM JSON: " + std::string(reason));
}

// The decoder's sentence without its "[json.exception.parse_error.101] "
// tag, which says nothing to the person reading the message.
std::string_view osm_decoder_text(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        const std::size_t end = what.find("] ");
        if (end != std::string_view::npos) return what.substr(end + 2);
    }
    return what;
}

}  // namespace

gis::GisResult<nlohmann::json> decode_osm_json(std::string_view text) {
    // The parsed value is copied and compared recursively later on, so the
    // depth is bounded before the parser builds it.
    if (auto fault = foundation::util::json::nesting_fault(text)) return gis::fail(invalid_osm_json(*fault));
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return gis::fail(invalid_osm_json(osm_decoder_text(foundation::util::json::parse_failure_text(text, e.what()))));
    }
    if (auto fault = foundation::util::json::bytes_after_document(text)) return gis::fail(invalid_osm_json(osm_decoder_text(*fault)));
    return value;
}

}  // namespace qv::geo::osm_features
