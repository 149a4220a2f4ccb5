// Overpass JSON payloads, as the map-feature query receives them from an
// endpoint: the text decoded, then parsed into features without a filter,
// with a filter on a key and with one on a key and value; each result is
// checked against what the collection promises.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <nlohmann/json.hpp>

#include "geo/osm_features/osm_features.hpp"
#include "geo/osm_features/osm_json_text.hpp"
#include "support/check.hpp"

namespace {

using nlohmann::json;

void check_collection(const qv::geo::gis::GisResult<json>& parsed) {
    if (!parsed.ok()) {
        QV_FUZZ_CHECK(parsed.error().kind() == qv::geo::gis::GisError::Kind::InvalidArgument);
        QV_FUZZ_CHECK(parsed.error().message().starts_with("malformed_payload: "));
        return;
    }
    const json& out = *parsed;
    const json& features = out.at("features");
    QV_FUZZ_CHECK(out.at("bounds").is_null() == features.empty());
    std::set<std::string> codes;
    for (const json& warning : out.at("warnings")) {
        QV_FUZZ_CHECK(codes.insert(warning.at("code").get<std::string>()).second);
    }
    QV_FUZZ_CHECK(codes.contains("empty_feature_set") == features.empty());
    for (const auto& [name, count] : out.at("skipped").items()) {
        QV_FUZZ_CHECK(codes.contains(name));
        QV_FUZZ_CHECK(count.is_number_integer() && count.get<std::int64_t>() >= 1);
    }
    for (const json& feature : features) {
        const json& geometry = feature.at("geometry");
        const std::string& type = geometry.at("type").get_ref<const std::string&>();
        const json& coordinates = geometry.at("coordinates");
        if (type == "LineString") QV_FUZZ_CHECK(coordinates.size() >= 2);
        if (type == "Polygon") {
            QV_FUZZ_CHECK(coordinates.size() == 1 && coordinates[0].size() >= 4);
            QV_FUZZ_CHECK(coordinates[0].front() == coordinates[0].back());
        }
        QV_FUZZ_CHECK(feature.at("properties").is_object());
    }
    (void)out.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto payload =
        qv::geo::osm_features::decode_osm_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!payload.ok()) return 0;
    check_collection(qv::geo::osm_features::parse_osm_features_value(*payload, std::nullopt));
    check_collection(qv::geo::osm_features::parse_osm_features_value(*payload, json({{"building", true}})));
    check_collection(qv::geo::osm_features::parse_osm_features_value(*payload, json({{"building", "yes"}, {"name", nullptr}})));
    return 0;
}
