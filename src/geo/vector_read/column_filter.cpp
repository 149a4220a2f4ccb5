#include "geo/vector_read/column_filter.hpp"

#include <set>
#include <string_view>

namespace qv::geo::vector_read {

using nlohmann::json;

void filter_feature_columns(json& feature, const std::set<std::string_view>& wanted) {
    if (!feature.is_object()) return;
    // Objects keep their members in byte order of the names, so the kept
    // members come out in that order.
    json kept = json::object();
    auto properties = feature.find("properties");
    if (properties != feature.end() && properties->is_object()) {
        for (auto& [name, value] : properties->items()) {
            if (wanted.contains(name)) kept[name] = std::move(value);
        }
    }
    feature["properties"] = std::move(kept);
}

std::vector<json> filter_columns(std::vector<json> features, const std::vector<std::string>& columns) {
    const std::set<std::string_view> wanted(columns.begin(), columns.end());
    for (json& feature : features) filter_feature_columns(feature, wanted);
    return features;
}

}  // namespace qv::geo::vector_read
