/*
 * Turns a parsed CityJSON document into GeoJSON features, one polygon per building object. The
 * layout is checked and the transform read once, then each building's nested boundaries are
 * searched for a list of vertex indices, which the document's shared vertex table turns into
 * positions. A layout problem ends the whole call with an error, while an unusable vertex or
 * transform element is skipped or given a default. Nothing is kept between calls, and the input
 * document is only read.
 */
#include "geo/scene_domain/cityjson_footprints.hpp"

#include <array>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace qv::geo::scene_domain {

namespace {

using nlohmann::json;

// Documents parsed from text hold non-negative integers as unsigned, ones
// built from Python values may hold them as signed.
bool is_index(const json& value) {
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// Expects an array: iterating a JSON object would test its values instead.
bool is_index_list(const json& array) {
    for (const json& member : array)
        if (!is_index(member)) return false;
    return true;
}

// The pointer refers into the given object, so it lives only as long as that object is unchanged.
// A non-object and an absent key both give null, which lets callers chain lookups without checking
// types first; a key holding JSON null still gives a pointer.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Quantised vertices (CityJSON 1.0 and later) are integers that only the
// model's transform turns into coordinates; numeric elements of "scale" and
// "translate" replace the identity one by one, as the building importer
// reads them.
struct VertexTransform {
    std::array<double, 2> scale{1.0, 1.0};
    std::array<double, 2> translate{0.0, 0.0};
};

VertexTransform vertex_transform(const json& document) {
    VertexTransform transform;
    const json* object = member(document, "transform");
    if (object == nullptr || !object->is_object()) return transform;
    const auto read = [&](const char* key, std::array<double, 2>& into) {
        const json* list = member(*object, key);
        if (list == nullptr || !list->is_array()) return;
        // Stops after two elements, since a footprint is flat and needs no height. With "scale"
        // [0.001, "x", 0.01] the result is {0.001, 1.0}.
        for (std::size_t i = 0; i < into.size() && i < list->size(); ++i)
            if ((*list)[i].is_number()) into[i] = (*list)[i].get<double>();
    };
    read("scale", transform.scale);
    read("translate", transform.translate);
    return transform;
}

double coordinate(const json& vertex, std::size_t axis) {
    // The size test comes first because indexing a const array past its end is undefined. The 0.0
    // is still scaled and translated by the caller, so a missing axis lands on the translate
    // value.
    if (vertex.size() <= axis || !vertex[axis].is_number()) return 0.0;
    return vertex[axis].get<double>();
}

gis::GisError layout_error(const char* what) {
    return gis::GisError::invalid_argument(std::string("unsupported_layout: CityJSON ") + what);
}

bool is_building(const json& object) {
    const json* type = member(object, "type");
    if (type == nullptr || !type->is_string()) return false;
    const std::string& name = type->get_ref<const std::string&>();
    return name == "Building" || name == "BuildingPart";
}

}  // namespace

std::optional<std::vector<std::uint64_t>> first_index_ring(const json& boundaries) {
    if (!boundaries.is_array()) return std::nullopt;
    // Depth-first, members in order: each frame is an array still being
    // searched and the next member to look at.
    std::vector<std::pair<const json*, std::size_t>> pending;
    // Returns true when the array is itself a ring; otherwise queues it for searching. A mixed
    // array such as [0, [1, 2]] is queued, its 0 is passed over and [1, 2] is found.
    const auto enter = [&](const json& array) -> bool {
        if (is_index_list(array)) return true;
        pending.emplace_back(&array, 0);
        return false;
    };
    const json* found = enter(boundaries) ? &boundaries : nullptr;
    while (found == nullptr && !pending.empty()) {
        auto& [array, next] = pending.back();
        if (next == array->size()) {
            pending.pop_back();
            continue;
        }
        // The position is advanced before enter can push a frame, because growing the vector
        // invalidates the references array and next. For [[[0, 1, 2]], [[3, 4]]] two frames are
        // pushed before [0, 1, 2] is found; [3, 4] is never visited.
        const json& candidate = (*array)[next++];
        if (candidate.is_array() && enter(candidate)) found = &candidate;
    }
    if (found == nullptr) return std::nullopt;
    std::vector<std::uint64_t> ring;
    ring.reserve(found->size());
    for (const json& index : *found) ring.push_back(index.get<std::uint64_t>());
    return ring;
}

gis::GisResult<std::vector<json>> cityjson_building_features(const json& document) {
    const json* vertices = member(document, "vertices");
    if (vertices == nullptr || !vertices->is_array()) return gis::fail(layout_error("missing vertices"));
    const json* objects = member(document, "CityObjects");
    if (objects == nullptr || !objects->is_object()) return gis::fail(layout_error("missing CityObjects"));
    const VertexTransform transform = vertex_transform(document);

    std::vector<json> features;
    // The objects' members are kept in ascending byte order of their names.
    for (const auto& [id, object] : objects->items()) {
        if (!is_building(object)) continue;
        const json* geometry = member(object, "geometry");
        // The empty test must precede front(), which is undefined on an empty array. One building
        // without boundaries refuses the whole document, not just that building.
        if (geometry == nullptr || !geometry->is_array() || geometry->empty() ||
            member(geometry->front(), "boundaries") == nullptr)
            return gis::fail(layout_error("building geometry missing boundaries"));
        const auto ring = first_index_ring(*member(geometry->front(), "boundaries"));
        if (!ring) return gis::fail(layout_error("footprint ring was not found"));

        json positions = json::array();
        for (const std::uint64_t index : *ring) {
            if (index >= vertices->size()) continue;
            const json& vertex = (*vertices)[static_cast<std::size_t>(index)];
            if (!vertex.is_array()) continue;
            positions.push_back(json::array({coordinate(vertex, 0) * transform.scale[0] + transform.translate[0],
                                             coordinate(vertex, 1) * transform.scale[1] + transform.translate[1]}));
        }
        // Positions a, b, c become a, b, c, a; a ring that already ends where it starts is left
        // alone, as is a single position.
        if (!positions.empty() && positions.back() != positions.front()) positions.push_back(positions.front());

        const json* attributes = member(object, "attributes");
        json properties = attributes != nullptr && attributes->is_object() ? *attributes : json::object();
        // Set after the attributes are copied, so the object's identifier replaces any attribute
        // named "id".
        properties["id"] = id;
        json feature = json::object();
        // The extra array level is needed because a Polygon's coordinates are a list of rings,
        // here just one.
        feature["geometry"] = json{{"coordinates", json::array({std::move(positions)})}, {"type", "Polygon"}};
        feature["properties"] = std::move(properties);
        feature["type"] = "Feature";
        features.push_back(std::move(feature));
    }
    return features;
}

}  // namespace qv::geo::scene_domain
