/*
 * Builds the feature collection in two passes over the payload's elements. The first gathers the
 * coordinates of the nodes by id, so a way may stand before the nodes it names; the second turns
 * nodes and ways into features in payload order and counts what it has to skip. The bounds are
 * then taken from the finished features, so nodes that are neither features nor part of one do not
 * widen them.
 */
#include "geo/osm_features/osm_features.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <nlohmann/json.hpp>

#include "geo/vector_geometry/result_values.hpp"

namespace qv::geo::osm_features {

namespace {

using nlohmann::json;

// Each message starts with its own warning code, which has to stay equal to the code given to
// raise_once beside it.
constexpr std::string_view kIncompleteWayMessage = "incomplete_way: skipped way with missing node coordinates";
constexpr std::string_view kRelationMessage =
    "unsupported_relation: OSM relations are not parsed by the first-pass backend";
constexpr std::string_view kEmptyMessage = "empty_feature_set: OSM payload parsed to zero features";

gis::GisError malformed_osm(std::string_view what) {
    return gis::GisError::invalid_argument("malformed_payload: " + std::string(what));
}

// An integer of the JSON value that fits a signed 64-bit integer; floats
// (1.0 included) and larger integers do not count.
std::optional<std::int64_t> osm_id(const json& value) {
    // Unsigned values are tested first because is_number_integer is true for them as well. The
    // bound keeps the cast from wrapping: 9223372036854775808, one above the signed maximum, gives
    // none instead of a negative id.
    if (value.is_number_unsigned()) {
        const auto id = value.get<std::uint64_t>();
        if (id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(id);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

// Takes integers as well as floats, so 13 and 13.0 are the same latitude; a string such as "13"
// gives none.
std::optional<double> osm_degrees(const json& element, const char* key) {
    const auto found = element.find(key);
    if (found == element.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

// The pointer leads into the element itself and is valid only while that element lives unchanged.
// A value that is no object has no members and gives null.
const json* member(const json& element, const char* key) {
    const auto found = element.find(key);
    return found == element.end() ? nullptr : &*found;
}

// An element that is no object, or has no string as its type, yields an empty view, which matches
// none of the types compared with and so passes the element over without an error. The view refers
// to the element's own string.
std::string_view element_type(const json& element) {
    if (!element.is_object()) return {};
    const json* type = member(element, "type");
    if (type == nullptr || !type->is_string()) return {};
    return type->get_ref<const std::string&>();
}

struct NodePosition {
    double lon = 0;
    double lat = 0;
};
using NodeTable = std::unordered_map<std::int64_t, NodePosition>;

json position(double lon, double lat) { return json::array({lon, lat}); }

// Each code once, in the order first raised.
void raise_once(std::vector<gis::RasterWarning>& warnings, std::string_view code, std::string_view message) {
    for (const gis::RasterWarning& w : warnings) {
        if (w.code == code) return;
    }
    warnings.emplace_back(code, std::string(message));
}

// Checks every node, tagged or not, and the first bad one fails the whole payload. The second pass
// relies on this when it reads a node's coordinates without testing them again.
gis::GisResult<NodeTable> node_table(const json& elements) {
    NodeTable nodes;
    nodes.reserve(elements.size());
    for (const json& element : elements) {
        if (element_type(element) != "node") continue;
        const json* id_value = member(element, "id");
        const std::optional<std::int64_t> id = id_value ? osm_id(*id_value) : std::nullopt;
        if (!id) return gis::fail(malformed_osm("OSM node is missing id"));
        const std::optional<double> lat = osm_degrees(element, "lat");
        if (!lat) return gis::fail(malformed_osm("OSM node is missing lat"));
        const std::optional<double> lon = osm_degrees(element, "lon");
        if (!lon) return gis::fail(malformed_osm("OSM node is missing lon"));
        // When an id occurs twice, the later node wins for the ways that refer to it.
        nodes.insert_or_assign(*id, NodePosition{*lon, *lat});
    }
    return nodes;
}

// The way's positions, or none when a reference is no valid id or names no
// node.
std::optional<json> way_positions(const json& refs, const NodeTable& nodes) {
    json positions = json::array();
    bool complete = true;
    for (const json& ref : refs) {
        const std::optional<std::int64_t> id = osm_id(ref);
        if (!id) return std::nullopt;
        const auto found = nodes.find(*id);
        if (found == nodes.end()) {
            complete = false;
            continue;
        }
        // Positions keep the order of the references, repeats included, so a way over nodes 1, 2,
        // 3, 1 ends on the position it began with.
        positions.push_back(position(found->second.lon, found->second.lat));
    }
    if (!complete) return std::nullopt;
    return positions;
}

// Closure is judged by equal coordinates, not by node ids. Nodes 1, 2, 3, 1 give four positions
// and a Polygon; 1, 2, 1 gives three and stays a LineString.
json way_geometry(json positions) {
    // A closed way of at least four positions is an area, whatever its tags.
    const bool ring = positions.size() >= 4 && positions.front() == positions.back();
    json geometry = json::object();
    if (ring) {
        // A polygon's coordinates are a list of rings, so the single outer ring is wrapped in one
        // more array.
        geometry["coordinates"] = json::array({std::move(positions)});
        geometry["type"] = "Polygon";
    } else {
        geometry["coordinates"] = std::move(positions);
        geometry["type"] = "LineString";
    }
    return geometry;
}

class BoundsAccumulator {
public:
    void add(const json& pos) {
        const double lon = pos[0].get<double>();
        const double lat = pos[1].get<double>();
        // The first position sets all four limits. Starting from the zeros instead would pull the
        // box of points at longitudes 10 and 12 out to 0.
        if (!seen_) {
            min_lon_ = max_lon_ = lon;
            min_lat_ = max_lat_ = lat;
            seen_ = true;
            return;
        }
        // Written so that a NaN never replaces a value.
        if (lon < min_lon_) min_lon_ = lon;
        if (lon > max_lon_) max_lon_ = lon;
        if (lat < min_lat_) min_lat_ = lat;
        if (lat > max_lat_) max_lat_ = lat;
    }
    void add_geometry(const json& geometry) {
        const std::string& type = geometry.at("type").get_ref<const std::string&>();
        const json& coordinates = geometry.at("coordinates");
        if (type == "Point") {
            add(coordinates);
        } else if (type == "LineString") {
            // A line is a list of positions, while the polygon below nests them one level deeper,
            // in rings.
            for (const json& pos : coordinates) add(pos);
        } else {
            for (const json& ring : coordinates)
                for (const json& pos : ring) add(pos);
        }
    }
    json value() const {
        if (!seen_) return nullptr;
        return json::array({min_lon_, min_lat_, max_lon_, max_lat_});
    }

private:
    bool seen_ = false;
    double min_lon_ = 0, min_lat_ = 0, max_lon_ = 0, max_lat_ = 0;
};

}  // namespace

bool tags_match(const json& tags, const std::optional<json>& filter) {
    if (!filter || !filter->is_object() || filter->empty()) return true;
    for (const auto& [key, wanted] : filter->items()) {
        const auto found = tags.find(key);
        if (found == tags.end()) return false;
        // With the filter {"building": "yes"} a tag value "house" fails here, while {"building":
        // true} accepts it, since the key was found.
        if (wanted.is_string() && !(found->is_string() && *found == wanted)) return false;
    }
    return true;
}

json feature(json properties, json geometry) {
    json out = json::object();
    out["geometry"] = std::move(geometry);
    out["properties"] = std::move(properties);
    out["type"] = "Feature";
    return out;
}

void increment(json& counters, std::string_view name) {
    // operator[] adds a missing counter as null, which falls through to the last branch and
    // becomes 1. The counters must be an object or null; the library throws for other types.
    json& counter = counters[std::string(name)];
    if (counter.is_number_unsigned()) {
        counter = counter.get<std::uint64_t>() + 1;
    } else if (counter.is_number_integer() && counter.get<std::int64_t>() >= 0) {
        counter = counter.get<std::int64_t>() + 1;
    } else {
        counter = 1;
    }
}

json warnings_to_json(const std::vector<gis::RasterWarning>& warnings) { return vector_geometry::warnings_json(warnings); }

gis::GisResult<json> parse_osm_features_value(const json& payload, const std::optional<json>& filter) {
    const json* elements = payload.is_object() ? member(payload, "elements") : nullptr;
    if (elements == nullptr || !elements->is_array()) {
        return gis::fail(malformed_osm("OSM JSON payload must include an elements array"));
    }
    // Has to run before the loop below, which needs the complete table for its ways.
    auto nodes = node_table(*elements);
    if (!nodes) return gis::fail(std::move(nodes).error());

    json features = json::array();
    json skipped = json::object();
    std::vector<gis::RasterWarning> warnings;
    for (const json& element : *elements) {
        const std::string_view type = element_type(element);
        if (type == "node") {
            const json* tags = member(element, "tags");
            if (tags == nullptr || !tags->is_object() || !tags_match(*tags, filter)) continue;
            json geometry = json::object();
            geometry["coordinates"] = position(*osm_degrees(element, "lon"), *osm_degrees(element, "lat"));
            geometry["type"] = "Point";
            features.push_back(feature(*tags, std::move(geometry)));
        } else if (type == "way") {
            const json* tags = member(element, "tags");
            // Ways that are untagged or not wanted drop out before their node list is looked at,
            // so a missing list is an error only for a way the filter accepts.
            if (tags == nullptr || !tags->is_object() || tags->empty() || !tags_match(*tags, filter)) continue;
            const json* refs = member(element, "nodes");
            if (refs == nullptr || !refs->is_array()) return gis::fail(malformed_osm("OSM way is missing nodes"));
            std::optional<json> positions = way_positions(*refs, *nodes);
            // A line needs two positions, so a way with an empty or one-entry node list is skipped
            // under the same code as one with an unknown node.
            if (!positions || positions->size() < 2) {
                // The counter grows with each skipped way while the warning appears once: three
                // such ways give a count of 3 and one warning.
                increment(skipped, "incomplete_way");
                raise_once(warnings, "incomplete_way", kIncompleteWayMessage);
                continue;
            }
            features.push_back(feature(*tags, way_geometry(std::move(*positions))));
        } else if (type == "relation") {
            // Relations are counted whatever their tags, without asking the filter.
            increment(skipped, "unsupported_relation");
            raise_once(warnings, "unsupported_relation", kRelationMessage);
        }
    }
    // Also reached when the elements array is empty or the filter matched nothing; the call still
    // succeeds, with this warning last.
    if (features.empty()) raise_once(warnings, "empty_feature_set", kEmptyMessage);

    BoundsAccumulator bounds;
    // Reads the features, so it must come before they are moved into the result.
    for (const json& f : features) bounds.add_geometry(f.at("geometry"));

    json out = json::object();
    out["bounds"] = bounds.value();
    // The library reads a brace list made only of pairs that start with a string as an object, so
    // this is {"code": "4326", "name": "EPSG"} and not nested arrays.
    out["crs"] = json{{"code", "4326"}, {"name", "EPSG"}};
    out["features"] = std::move(features);
    out["skipped"] = std::move(skipped);
    out["type"] = "FeatureCollection";
    out["warnings"] = warnings_to_json(warnings);
    return out;
}

}  // namespace qv::geo::osm_features
