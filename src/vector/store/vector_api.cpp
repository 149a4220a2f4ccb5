/*
 * Checks shapes before storing them and gives each accepted one an id, returned in input order.
 * Each kind of shape has its own list of ids and definitions. One process-wide instance is created
 * on first use and reached through a callback that runs under a mutex; once a callback throws,
 * later callers are refused.
 */
#include "vector/store/vector_api.hpp"

#include <cmath>
#include <mutex>
#include <string>

#include "foundation/util/number_text.hpp"

namespace qv::vector::store {

namespace {

bool finite(const VectorPoint& p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

std::string coordinates(const VectorPoint& p) {
    return "(" + foundation::util::plain_number(p[0]) + ", " + foundation::util::plain_number(p[1]) + ")";
}

Unexpected<Error> refused(std::string message) { return unexpected(Error::upload(message)); }

// Stops at the first non-finite vertex and puts its index, counted from 0, in the message.
Result<void> check_ring(const VectorRing& ring, const std::string& name, std::size_t minimum) {
    if (ring.size() < minimum) return refused(name + " must have at least 3 vertices");
    for (std::size_t i = 0; i < ring.size(); ++i) {
        if (!finite(ring[i]))
            return refused(name + " vertex " + std::to_string(i) + " has non-finite coordinates: " + coordinates(ring[i]));
    }
    return {};
}

// The mutex guards both other members, so they may be touched only while it is held.
struct GlobalVectorApi {
    std::mutex mutex;
    std::optional<VectorApi> api;
    bool poisoned = false;
};

GlobalVectorApi& global_slot() {
    // A function-local static is built on the first call, and the language lets only one thread
    // build it.
    static GlobalVectorApi slot;
    return slot;
}

}  // namespace

Result<std::vector<VectorId>> VectorApi::add_points(const std::vector<PointDef>& points) {
    std::vector<VectorId> ids;
    ids.reserve(points.size());
    for (const PointDef& point : points) {
        if (!finite(point.position))
            return refused("Point has non-finite coordinates: " + coordinates(point.position));
        const float size = point.style.point_size;
        // The negated comparison refuses NaN as well, for which size > 0 is false; positive
        // infinity passes it and needs the second test.
        if (!(size > 0.0f) || std::isinf(size))
            return refused("Point size must be positive and finite, got " + foundation::util::plain_number(size));
        // The id is taken after the checks, so a refused point uses none itself.
        ids.push_back(take_id());
        points_.emplace_back(ids.back(), point);
    }
    return ids;
}

Result<std::vector<VectorId>> VectorApi::add_polylines(const std::vector<PolylineDef>& polylines) {
    std::vector<VectorId> ids;
    ids.reserve(polylines.size());
    for (const PolylineDef& polyline : polylines) {
        if (polyline.path.size() < 2) return refused("Polyline must have at least 2 vertices");
        for (std::size_t i = 0; i < polyline.path.size(); ++i) {
            if (!finite(polyline.path[i]))
                return refused("Polyline vertex " + std::to_string(i) + " has non-finite coordinates: " +
                               coordinates(polyline.path[i]));
        }
        ids.push_back(take_id());
        polylines_.emplace_back(ids.back(), polyline);
    }
    return ids;
}

Result<std::vector<VectorId>> VectorApi::add_polygons(const std::vector<PolygonDef>& polygons) {
    std::vector<VectorId> ids;
    ids.reserve(polygons.size());
    for (const PolygonDef& polygon : polygons) {
        QV_TRY(check_ring(polygon.exterior, "Polygon exterior", 3));
        // Every hole must pass as well before the polygon gets an id and is stored.
        for (std::size_t h = 0; h < polygon.holes.size(); ++h)
            QV_TRY(check_ring(polygon.holes[h], "Polygon hole " + std::to_string(h), 3));
        ids.push_back(take_id());
        polygons_.emplace_back(ids.back(), polygon);
    }
    return ids;
}

Result<VectorId> VectorApi::add_graph(GraphDef graph) {
    if (graph.nodes.empty()) return refused("Graph must have at least one node");
    for (std::size_t j = 0; j < graph.nodes.size(); ++j) {
        if (!finite(graph.nodes[j]))
            return refused("Graph node " + std::to_string(j) + " has non-finite coordinates: " +
                           coordinates(graph.nodes[j]));
    }
    // Node counts past 32 bits saturate: every u32 index is below them.
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(graph.nodes.size(), UINT32_MAX));
    // Indices count from 0: with 3 nodes, 2 is accepted and 3 refused. When the count saturates, n
    // is UINT32_MAX, which is then a usable index itself, so the size condition switches the test
    // off. A graph without edges passes.
    for (std::size_t k = 0; k < graph.edges.size(); ++k) {
        const auto [from, to] = graph.edges[k];
        const std::string edge = "Edge " + std::to_string(k);
        if (from >= n && graph.nodes.size() <= UINT32_MAX)
            return refused(edge + " from_node " + std::to_string(from) + " exceeds node count " + std::to_string(n));
        if (to >= n && graph.nodes.size() <= UINT32_MAX)
            return refused(edge + " to_node " + std::to_string(to) + " exceeds node count " + std::to_string(n));
    }
    // Nodes and edges have all passed by now, so a refused graph takes no id and leaves the store
    // unchanged.
    const VectorId id = take_id();
    graphs_.emplace_back(id, std::move(graph));
    return id;
}

void VectorApi::clear() {
    // The four lists are emptied and nothing else; ids are not restarted here.
    polygons_.clear();
    polylines_.clear();
    points_.clear();
    graphs_.clear();
}

std::array<std::size_t, 4> VectorApi::counts() const {
    return {polygons_.size(), polylines_.size(), points_.size(), graphs_.size()};
}

// The callback runs with the mutex held, so it must not call this function again: std::mutex is
// not recursive. A reference kept after the callback returns would be used without the lock.
Result<void> with_global_vector_api(const std::function<void(VectorApi&)>& body) {
    GlobalVectorApi& slot = global_slot();
    const std::lock_guard lock(slot.mutex);
    if (slot.poisoned) return unexpected(Error::poisoned("Failed to acquire vector API lock"));
    if (!slot.api) slot.api.emplace();
    try {
        body(*slot.api);
    } catch (...) {
        // The callback may have stopped halfway through a change, so later calls get the poisoned
        // error. The exception itself still reaches the present caller.
        slot.poisoned = true;
        throw;
    }
    return {};
}

}  // namespace qv::vector::store
