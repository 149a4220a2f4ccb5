// The attribute schema of GeoJSON features, which declare none: one field
// per property name, typed by the JSON kinds seen.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "geo/vector_info/vector_info.hpp"

namespace qv::geo::vector_read {

// One field per property name of the values' "properties" objects, in
// ascending byte order of the names. The type is the one kind seen among
// the non-null values ("boolean", "integer", "float", "string", "array",
// "object"), "float" for integers and floats together, "null" when only
// nulls were seen, else "mixed". A field is nullable when some value was
// null or some value of the list (any value at all) lacks it. Never fails.
std::vector<vector_info::SchemaField> infer_schema(std::span<const nlohmann::json> features);

// The same inference one feature at a time, for readers that hand features
// on instead of keeping them.
class SchemaInference {
public:
    void add(const nlohmann::json& feature);
    // The schema of the features added so far; `feature_count` of them.
    std::vector<vector_info::SchemaField> finish(std::size_t feature_count) const;

private:
    struct PropertyState {
        std::size_t count = 0;
        std::set<std::string_view> kinds;
        bool null_seen = false;
    };
    std::map<std::string, PropertyState, std::less<>> states_;
};

}  // namespace qv::geo::vector_read
