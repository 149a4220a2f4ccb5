/*
 * Rebuilds a geometry in the target CRS and finds its extent on the same pass. Null and coordinate
 * geometries are finished in a single visit, while a collection becomes a frame on an explicit
 * stack and is finished once its last member is. The driving loop hands each finished geometry to
 * the innermost open frame, which gathers the members and their joint extent. The caller's warning
 * list is passed through every visit, and the first error ends the walk.
 */
#include "geo/vector_reproject/geometry_reprojection.hpp"

#include <optional>
#include <string>
#include <utility>
#include <nlohmann/json.hpp>

#include "geo/vector_info/warning_once.hpp"
#include "geo/vector_reproject/bbox_member.hpp"
#include "geo/vector_reproject/position_reprojection.hpp"
#include "geo/vector_summary/coordinate_bounds.hpp"

namespace qv::geo::vector_reproject {

namespace {

using nlohmann::json;

void note_empty_geometry(std::vector<gis::RasterWarning>& warnings) {
    vector_info::warning_once(warnings, "empty_geometry", "vector feature has null or empty geometry", "geometry");
}

// A GeometryCollection whose members are on their way. Collections nest as
// deep as the document does, so they wait on a stack of their own rather
// than on the call stack.
struct PendingCollection {
    json copy;                      // every member but "geometries"
    // Borrowed, not copied: the source geometry has to outlive the frame.
    const json* members = nullptr;  // the source's "geometries"
    // Index of the member to visit next; equal to the size of `members` once all have been handed
    // out.
    std::size_t next = 0;
    // Finished members in source order, a null one included, so it ends as long as `members`.
    json done = json::array();
    std::optional<gis::Bounds> bounds;
};

// Every member of the object except one, copied.
json copy_without(const json& object, std::string_view skipped) {
    // Starts as an object, since a default json value is null and would stay so if no member were
    // copied.
    json copy = json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() != skipped) copy[it.key()] = it.value();
    }
    return copy;
}

// Last step for coordinate geometries and collections alike: the "bbox" is updated from the same
// bounds that are then returned, so the two agree.
gis::GisResult<ReprojectedGeometry> with_bbox(json geometry, std::optional<gis::Bounds> bounds) {
    auto updated = update_bbox_member(geometry, bounds);
    if (!updated.ok()) return gis::fail(std::move(updated).error());
    return ReprojectedGeometry{std::move(geometry), bounds};
}

gis::GisResult<ReprojectedGeometry> reproject_coordinate_geometry(const json& geometry, std::string_view type,
                                                                  const geo::crs::PreparedTransform& transform,
                                                                  std::vector<gis::RasterWarning>& warnings) {
    const auto coordinates = geometry.find("coordinates");
    if (coordinates == geometry.end()) {
        return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: geometry requires coordinates"));
    }
    // The old coordinates are left out because both branches below set the member anew, and
    // copying a long array first would be wasted work.
    json copy = copy_without(geometry, "coordinates");
    // The empty case is taken out here because the coordinate walk refuses empty arrays. Only the
    // outermost array is let off: a Polygon with [] passes with a warning, one with [[]] fails in
    // the walk.
    if (coordinates->is_array() && !coordinates->empty()) {
        auto moved = reproject_coordinates_for_geometry_type(type, *coordinates, transform);
        if (!moved.ok()) return gis::fail(std::move(moved).error());
        copy["coordinates"] = std::move(moved).value();
    } else {
        note_empty_geometry(warnings);
        copy["coordinates"] = *coordinates;
    }
    std::optional<gis::Bounds> bounds;
    // Measured on the new coordinates, so the extent is in the target CRS. It comes from the moved
    // positions themselves, not from moving the corners of an old box.
    vector_summary::collect_coordinate_bounds(copy["coordinates"], bounds);
    return with_bbox(std::move(copy), bounds);
}

// Either the geometry done, or (for a collection) nothing yet, its frame
// pushed onto `pending`.
gis::GisResult<std::optional<ReprojectedGeometry>> visit_geometry(const json& geometry,
                                                                  const geo::crs::PreparedTransform& transform,
                                                                  std::vector<gis::RasterWarning>& warnings,
                                                                  std::vector<PendingCollection>& pending) {
    using Visit = std::optional<ReprojectedGeometry>;
    if (geometry.is_null()) {
        note_empty_geometry(warnings);
        return Visit(ReprojectedGeometry{json(nullptr), std::nullopt});
    }
    if (!geometry.is_object()) return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: geometry must be an object"));
    const auto type_member = geometry.find("type");
    if (type_member == geometry.end() || !type_member->is_string()) {
        return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: geometry requires a type string"));
    }
    // A reference into the source geometry, valid for the whole visit because the source is const
    // and not changed here.
    const std::string& type = type_member->get_ref<const std::string&>();
    if (type == "GeometryCollection") {
        const auto members = geometry.find("geometries");
        if (members == geometry.end() || !members->is_array()) {
            return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: GeometryCollection requires a geometries array"));
        }
        // An empty collection still gets a frame. The loop closes it on its next turn, without
        // bounds, which also removes its "bbox".
        if (members->empty()) note_empty_geometry(warnings);
        PendingCollection frame;
        frame.copy = copy_without(geometry, "geometries");
        frame.members = &*members;
        pending.push_back(std::move(frame));
        return Visit();
    }
    // The type is tested before the coordinates are looked for, so {"type": "Circle"} is refused
    // for its type and not for the missing "coordinates".
    if (!coordinate_depth(type)) return gis::fail(unsupported_geometry_type(type));
    auto done = reproject_coordinate_geometry(geometry, type, transform, warnings);
    if (!done.ok()) return gis::fail(std::move(done).error());
    return Visit(std::move(done).value());
}

}  // namespace

gis::GisResult<ReprojectedGeometry> reproject_geometry_with_bounds(const json& geometry,
                                                                   const geo::crs::PreparedTransform& transform,
                                                                   std::vector<gis::RasterWarning>& warnings) {
    // A collection's extent is folded from its members' as they finish.
    std::vector<PendingCollection> pending;
    // The outermost geometry is visited before the loop. If it is no collection, `pending` stays
    // empty, the loop is skipped and this result is the answer.
    auto first = visit_geometry(geometry, transform, warnings, pending);
    if (!first.ok()) return gis::fail(std::move(first).error());
    std::optional<ReprojectedGeometry> finished = std::move(first).value();
    // For a collection [A, [B]], A is done and joins the outer frame; visiting the inner
    // collection pushes a second frame and finishes nothing; B joins that one; the inner frame
    // closes and its result joins the outer, which then closes last.
    while (!pending.empty()) {
        PendingCollection& top = pending.back();
        if (finished) {
            // A member done: it joins the innermost open collection.
            vector_summary::extend_bounds(top.bounds, finished->bounds);
            top.done.push_back(std::move(finished->value));
            // Moving out of the optional does not empty it, so without the reset the same member
            // would be added again on the next turn.
            finished.reset();
        }
        if (top.next < top.members->size()) {
            // The visit may push onto `pending` and reallocate it, which leaves `top` dangling.
            // The index is advanced before the call begins, and `top` is not touched again before
            // the loop fetches it anew.
            auto visited = visit_geometry((*top.members)[top.next++], transform, warnings, pending);
            if (!visited.ok()) return gis::fail(std::move(visited).error());
            finished = std::move(visited).value();
            continue;
        }
        // The frame is moved out before the pop destroys it. `top` must not be used after this.
        PendingCollection collection = std::move(top);
        pending.pop_back();
        collection.copy["geometries"] = std::move(collection.done);
        auto closed = with_bbox(std::move(collection.copy), collection.bounds);
        if (!closed.ok()) return gis::fail(std::move(closed).error());
        finished = std::move(closed).value();
    }
    // Always set here: a visit that leaves it empty has pushed a frame, and the loop ends only
    // after the last frame has closed and filled it.
    return std::move(*finished);
}

gis::GisResult<json> reproject_geometry(const json& geometry, const geo::crs::PreparedTransform& transform,
                                        std::vector<gis::RasterWarning>& warnings) {
    auto moved = reproject_geometry_with_bounds(geometry, transform, warnings);
    if (!moved.ok()) return gis::fail(std::move(moved).error());
    return std::move(moved.value().value);
}

gis::GisResult<json> reproject_geometry(const json& geometry, const geo::crs::CrsSpec& source, const geo::crs::CrsSpec& target,
                                        std::vector<gis::RasterWarning>& warnings) {
    // Prepares the pair on each call; for many geometries the overload taking a prepared transform
    // saves that work.
    return reproject_geometry(geometry, geo::crs::PreparedTransform::prepare(source, target), warnings);
}

}  // namespace qv::geo::vector_reproject
