// The store of vector features: one list per kind in insertion order, and
// one id counter over all kinds. A definition is validated whole before it
// takes an id, so a refused one consumes none; clearing keeps the counter,
// so no id is handed out twice. The process holds one store behind a mutex
// (global_vector_api); nothing but the counts is read from it.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "vector/store/vector_definitions.hpp"

namespace qv::vector::store {

class VectorApi {
public:
    // Each returns the new ids in input order, or the Upload error of the
    // first definition refused (the ones before it stay stored).
    Result<std::vector<VectorId>> add_points(const std::vector<PointDef>& points);
    Result<std::vector<VectorId>> add_polylines(const std::vector<PolylineDef>& polylines);
    Result<std::vector<VectorId>> add_polygons(const std::vector<PolygonDef>& polygons);
    Result<VectorId> add_graph(GraphDef graph);
    void clear();
    // Polygons, polylines, points, graphs.
    std::array<std::size_t, 4> counts() const;
    VectorId next_id() const { return next_id_; }

private:
    VectorId take_id() { return next_id_++; }

    std::vector<std::pair<VectorId, PolygonDef>> polygons_;
    std::vector<std::pair<VectorId, PolylineDef>> polylines_;
    std::vector<std::pair<VectorId, PointDef>> points_;
    std::vector<std::pair<VectorId, GraphDef>> graphs_;
    VectorId next_id_ = 1;
};

// Runs `body` on the process's store (made on first use) with its mutex
// held. A body that throws leaves the store poisoned: this and every later
// call fail with "Failed to acquire vector API lock" (kind Poisoned) and
// change nothing.
Result<void> with_global_vector_api(const std::function<void(VectorApi&)>& body);

}  // namespace qv::vector::store
