/*
 * Parses a GeoJSON text and turns its polygons into one triangle mesh.
 * import_footprints_from_geojson checks the shape of the document, settles a height for each
 * feature and hands outer rings to extrude_ring, which takes its points from ring_points and
 * appends one mesh per usable ring to a shared list. The list is merged only after the last
 * feature, so an error in one ring ends the import before a result exists. Some unusable input is
 * skipped without a word and some fails the whole import, so each check below matters for which of
 * the two happens.
 */
#include "mesh/buildings/footprint_import.hpp"

#include <array>
#include <charconv>
#include <vector>

#include "foundation/json/json_reader.hpp"
#include "mesh/buildings/merge_meshes.hpp"
#include "mesh/buildings/tag_map.hpp"
#include "mesh/extrusion/polygon_extrusion.hpp"

namespace qv::mesh::buildings {
namespace {

Error refusal(std::string_view message) { return Error::invalid_argument(message); }

// One outer ring's points, or nothing when it has fewer than three usable
// positions (those with fewer than two numbers are skipped).
Result<std::vector<std::array<float, 2>>> ring_points(const foundation::json::Value& ring) {
    if (ring.kind != foundation::json::Kind::Array) return unexpected(refusal("ring is not an array"));
    std::vector<std::array<float, 2>> points;
    points.reserve(ring.elements.size());
    for (const foundation::json::Value& position : ring.elements) {
        if (position.kind != foundation::json::Kind::Array) return unexpected(refusal("position must be array"));
        // A position that is too short is dropped, while one that is no array fails the ring. The
        // points after a dropped one move up, so indices here need not match those in the JSON.
        if (position.elements.size() < 2) continue;
        // A coordinate that is no number counts as 0, so ["a", 5] gives the point (0, 5).
        const auto coordinate = [](const foundation::json::Value& v) {
            return v.is_number() ? static_cast<float>(v.as_double()) : 0.0f;
        };
        points.push_back({coordinate(position.elements[0]), coordinate(position.elements[1])});
    }
    return points;
}

Result<void> extrude_ring(const foundation::json::Value& ring, float height, std::vector<TriangleMesh>& meshes) {
    auto points = ring_points(ring);
    if (!points) return unexpected(std::move(points).error());
    // ring_points returns short lists as they are, so the three-point minimum is kept here: such a
    // ring succeeds without adding a mesh. A closing position that repeats the first is counted
    // too, so a closed triangle arrives as four points.
    if (points->size() < 3) return {};
    auto mesh = extrusion::extrude_polygon_with_options(*points, height, 1.0f);
    if (!mesh) return unexpected(std::move(mesh).error());
    meshes.push_back(std::move(mesh).value());
    return {};
}

}  // namespace

float footprint_height_from_json(const foundation::json::Value* properties, const std::string& key, float default_height) {
    if (properties == nullptr) return default_height;
    // json_member gives null for anything but an object, so properties written as JSON null also
    // end in the default.
    const foundation::json::Value* value = json_member(*properties, key);
    if (value == nullptr) return default_height;
    if (value->is_number()) return static_cast<float>(value->as_double());
    if (value->kind == foundation::json::Kind::String) {
        std::string_view text = value->string;
        // std::from_chars takes a minus sign but no plus, so one plus is removed first. "+-5"
        // keeps its plus and is refused; without the second test it would read as -5.
        if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);  // "+12" is a number too
        double parsed = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        // The end test demands that the whole text was read: "12.5ft" stops after 12.5 and gives
        // the default. So does " 12", as from_chars skips no leading space, and "1e999", which
        // sets ec for being out of range.
        if (ec == std::errc{} && end == text.data() + text.size() && !text.empty()) return static_cast<float>(parsed);
    }
    return default_height;
}

Result<TriangleMesh> import_footprints_from_geojson(std::string_view text, float default_height,
                                                    const std::optional<std::string>& height_key) {
    auto document = foundation::json::parse(text);
    if (!document) return unexpected(refusal("invalid JSON: " + document.error().text()));
    // The pointers and views used below refer into document, so it has to stay alive and unchanged
    // until the loop is done.
    const foundation::json::Value& root = *document;
    const foundation::json::Value* type = json_member(root, "type");
    if (type == nullptr || type->kind != foundation::json::Kind::String || type->string != "FeatureCollection")
        return unexpected(refusal("GeoJSON must be a FeatureCollection"));
    const foundation::json::Value* features = json_member(root, "features");
    if (features == nullptr || features->kind != foundation::json::Kind::Array)
        return unexpected(refusal("FeatureCollection missing 'features' array"));

    const std::string key = height_key.value_or("height");
    std::vector<TriangleMesh> meshes;
    for (const foundation::json::Value& feature : features->elements) {
        const float height = footprint_height_from_json(json_member(feature, "properties"), key, default_height);
        const foundation::json::Value* geometry = json_member(feature, "geometry");
        if (geometry == nullptr) return unexpected(refusal("feature missing geometry"));
        // Coordinates are required before the type is looked at, so a geometry of a kind that
        // would be skipped still fails without them.
        const foundation::json::Value* coordinates = json_member(*geometry, "coordinates");
        if (coordinates == nullptr) return unexpected(refusal("geometry missing coordinates"));
        const foundation::json::Value* kind = json_member(*geometry, "type");
        std::string_view name;  // a missing or non-text type names nothing
        if (kind != nullptr && kind->kind == foundation::json::Kind::String) name = kind->string;
        if (coordinates->kind != foundation::json::Kind::Array || coordinates->elements.empty()) continue;
        if (name == "Polygon") {
            // GeoJSON puts the outer ring first and the holes after it, so the front element is
            // the only one taken.
            QV_TRY(extrude_ring(coordinates->elements.front(), height, meshes));
        } else if (name == "MultiPolygon") {
            // A MultiPolygon nests one level deeper: each element is itself a list of rings. Each
            // usable polygon becomes its own prism, all with the feature's one height.
            for (const foundation::json::Value& polygon : coordinates->elements)
                if (polygon.kind == foundation::json::Kind::Array && !polygon.elements.empty())
                    QV_TRY(extrude_ring(polygon.elements.front(), height, meshes));
        }
    }
    // An empty list merges into an empty mesh, so a collection without a usable ring succeeds.
    return merge_meshes(meshes);
}

}  // namespace qv::mesh::buildings
