// The definition records of 2-D vector features and their drawing style.
// The store keeps them; renderers and the coverage ingest build their own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qv::vector::store {

using VectorId = std::uint32_t;

// x, y.
using VectorPoint = std::array<float, 2>;
using VectorRing = std::vector<VectorPoint>;

struct VectorStyle {
    std::array<float, 4> fill_color{0.2f, 0.4f, 0.8f, 1.0f};
    std::array<float, 4> stroke_color{0.0f, 0.0f, 0.0f, 1.0f};
    float stroke_width = 1.0f;
    float point_size = 4.0f;
};

struct PointDef {
    VectorPoint position{};
    VectorStyle style;
};

struct PolylineDef {
    std::vector<VectorPoint> path;
    VectorStyle style;
};

// Rings are kept as given: no closing point is added or removed and no
// orientation is imposed.
struct PolygonDef {
    VectorRing exterior;
    std::vector<VectorRing> holes;
    VectorStyle style;
};

// Edges are (from-node, to-node) indices into `nodes`.
struct GraphDef {
    std::vector<VectorPoint> nodes;
    std::vector<std::array<std::uint32_t, 2>> edges;
    VectorStyle node_style;
    VectorStyle edge_style;
};

}  // namespace qv::vector::store
