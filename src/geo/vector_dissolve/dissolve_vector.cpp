#include "geo/vector_dissolve/dissolve_vector.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/parallel_chunks.hpp"
#include "geo/vector_dissolve/dissolve_result.hpp"
#include "geo/vector_dissolve/dissolve_source.hpp"
#include "geo/vector_geometry/boolean_operations.hpp"
#include "geo/vector_geometry/crs_classification.hpp"
#include "geo/vector_info/warning_once.hpp"
#include "geo/vector_read/feature_values.hpp"
#include "geo/vector_summary/geometry_type_summary.hpp"
#include "vector/geometry/geometry.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_dissolve {

namespace {

using nlohmann::json;
using vector::geometry::json_member;

constexpr const char* kOperation = "dissolve_vector";

struct DissolveGroup {
    json properties;                   // each field with the first member's value
    std::vector<std::size_t> members;  // the members' feature positions, in feature order
    std::string geometry_type;         // the first member's, "Mixed" once another differs
};

// Every geometry is parsed and checked before grouping starts, so one bad
// geometry fails the call whatever the attributes hold; the groups then
// unite the parsed geometries, which take a fraction of the memory of their
// JSON and are not parsed or checked again. Each feature's geometry JSON goes
// once parsed (its type kept in `types`), so the parsed forms fill the room
// it leaves instead of growing the process.
gis::GisResult<std::vector<vector::geometry::Geometry>> parse_geometries(std::vector<json>& features,
                                                                         std::vector<std::string>& types) {
    std::vector<vector::geometry::Geometry> parsed;
    parsed.reserve(features.size());
    types.reserve(features.size());
    for (json& feature : features) {
        auto geometry = vector_read::feature_geometry(feature);
        if (!geometry.ok()) return gis::fail(std::move(geometry).error());
        auto checked = vector_geometry::first_polygonal_geometry(*geometry.value(), kOperation);
        if (!checked.ok()) return gis::fail(std::move(checked).error());
        types.push_back(vector_summary::geometry_type_from_value(*geometry.value()));
        parsed.push_back(std::move(checked).value());
        feature.erase("geometry");
    }
    return parsed;
}

// What geometry_type_for_features says of the features the types came from.
std::string common_type(const std::vector<std::string>& types) {
    if (types.empty()) return "Empty";
    for (const std::string& type : types)
        if (type != types.front()) return "Mixed";
    return types.front();
}

struct GroupKey {
    std::string text;
    json properties;
};

// The compact JSON of [[field, value], ...]: a text whose byte order orders
// the groups, and in which an integer and a float of equal value differ.
gis::GisResult<GroupKey> group_key(const json& feature, const std::optional<std::vector<std::string>>& by) {
    json pairs = json::array();
    json properties = json::object();
    if (by) {
        const json* members = json_member(feature, "properties");
        if (members == nullptr || !members->is_object()) {
            return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: Feature properties must be an object"));
        }
        for (const std::string& field : *by) {
            const json* value = json_member(*members, field);
            if (value == nullptr) {
                return gis::fail(gis::GisError::invalid_argument("missing_field: dissolve field " + foundation::util::debug_quote(field) +
                                                                 " is missing"));
            }
            pairs.push_back(json::array({field, *value}));
            properties[field] = *value;
        }
    }
    // Replacement instead of a throw for text that is not UTF-8 (documents
    // built outside the JSON reader).
    return GroupKey{pairs.dump(-1, ' ', false, json::error_handler_t::replace), std::move(properties)};
}

gis::GisResult<std::map<std::string, DissolveGroup>> group_features(const std::vector<json>& features,
                                                                    const std::vector<std::string>& types,
                                                                    const std::optional<std::vector<std::string>>& by) {
    std::map<std::string, DissolveGroup> groups;
    for (std::size_t k = 0; k < features.size(); ++k) {
        const json& feature = features[k];
        auto key = group_key(feature, by);
        if (!key.ok()) return gis::fail(std::move(key).error());
        const std::string& type = types[k];
        auto [it, inserted] = groups.try_emplace(std::move(key.value().text));
        DissolveGroup& group = it->second;
        if (inserted) {
            group.properties = std::move(key.value().properties);
            group.geometry_type = type;
        }
        if (group.geometry_type != type) group.geometry_type = "Mixed";
        group.members.push_back(k);
    }
    return groups;
}

gis::GisResult<bool> geographic_flag(const std::optional<geo::crs::CrsSpec>& crs) {
    if (!crs) return false;
    return vector_geometry::classify_crs(*crs, "geometry operations");
}

}  // namespace

gis::GisResult<json> dissolve_vector(json source, std::optional<std::vector<std::string>> by) {
    if (by && by->empty()) {
        return gis::fail(gis::GisError::invalid_argument("invalid_argument: dissolve_vector by sequence must not be empty"));
    }
    auto resolved = resolve_dissolve_source(std::move(source));
    if (!resolved.ok()) return gis::fail(std::move(resolved).error());
    DissolveSourceData data = std::move(resolved).value();

    if (data.features.empty()) {
        std::vector<gis::RasterWarning> warnings = data.warnings;
        vector_info::warning_once(warnings, "empty_feature_set", "dissolve_vector source has zero features", "features");
        return dissolve_result_value(std::move(data), {0, "Empty"}, {}, std::move(warnings), false);
    }

    std::vector<std::string> types;
    auto parsed = parse_geometries(data.features, types);
    if (!parsed.ok()) return gis::fail(std::move(parsed).error());
    auto groups = group_features(data.features, types, by);
    if (!groups.ok()) return gis::fail(std::move(groups).error());
    auto geographic = geographic_flag(data.crs);
    if (!geographic.ok()) return gis::fail(std::move(geographic).error());
    // The parsed geometries and the groups hold all that is needed of the
    // source's features from here on: their JSON goes before the unions
    // start, which halves the call's peak on large layers.
    DissolveInput input{data.features.size(), common_type(types)};
    std::vector<json>().swap(data.features);

    // The groups are independent: united at once on the process's threads,
    // each result depending on its group alone. The first failure in group
    // order is the one reported, as if they ran one after another.
    std::vector<DissolveGroup*> members;
    members.reserve(groups.value().size());
    for (auto& [key, group] : groups.value()) members.push_back(&group);
    std::vector<std::optional<gis::GisResult<std::optional<json>>>> unions(members.size());
    foundation::util::parallel_chunks(members.size(), 1, foundation::util::usable_thread_count(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            // Each member belongs to one group: its parsed geometry moves.
            std::vector<vector::geometry::Geometry> geometries;
            geometries.reserve(members[k]->members.size());
            for (const std::size_t i : members[k]->members) geometries.push_back(std::move(parsed.value()[i]));
            unions[k] = vector_geometry::union_polygonal_geometries(std::move(geometries), geographic.value());
        }
    });

    std::vector<gis::RasterWarning> warnings = data.warnings;
    std::vector<json> output;
    for (std::size_t k = 0; k < members.size(); ++k) {
        DissolveGroup& group = *members[k];
        gis::GisResult<std::optional<json>>& united = *unions[k];
        if (!united.ok()) return gis::fail(std::move(united).error());
        if (!united.value()) continue;
        json geometry = std::move(*united.value());
        const std::string output_type = vector_summary::geometry_type_from_value(geometry);
        if (output_type != group.geometry_type) {
            vector_info::warning_once(warnings, "geometry_type_changed",
                                      "dissolve_vector output type changed from " + group.geometry_type + " to " + output_type,
                                      "geometry");
        }
        json feature = json::object();
        feature["type"] = "Feature";
        feature["properties"] = std::move(group.properties);
        feature["geometry"] = std::move(geometry);
        output.push_back(std::move(feature));
    }
    if (output.empty()) {
        vector_info::warning_once(warnings, "empty_output", "dissolve_vector produced no output features", "features");
    }
    return dissolve_result_value(std::move(data), std::move(input), std::move(output), std::move(warnings), true);
}

}  // namespace qv::geo::vector_dissolve
