// The vertices the even-odd fill's callers make of the points it emits: bare
// positions (the fill's own result, the prism caps), and the polygon
// renderer's vertex of a position, zero uv and the polygon's fill colour.
// Both stop the fill beyond kMostFillVertices vertices.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mesh/polygon_fill/polygon_fill.hpp"

namespace qv::mesh::polygon_fill {

class FillPositions final : public FillVertexConstructor {
public:
    // Room for this many vertices from the start: most outlines need no more.
    static constexpr std::size_t kFirstCapacity = 512;

    FillPositions() { positions.reserve(kFirstCapacity); }
    bool add(std::uint64_t id, Point position) override;

    std::vector<Point> positions;
};

// The polygon renderer's vertex: 32 bytes, position, uv, then the colour.
struct PolygonVertex {
    std::array<float, 2> position;
    std::array<float, 2> uv;
    std::array<float, 4> color;
};
static_assert(sizeof(PolygonVertex) == 32);

class PolygonFillVertices final : public FillVertexConstructor {
public:
    explicit PolygonFillVertices(std::array<float, 4> fill_color) : color_(fill_color) {
        vertices.reserve(FillPositions::kFirstCapacity);
    }
    bool add(std::uint64_t id, Point position) override;

    std::vector<PolygonVertex> vertices;

private:
    std::array<float, 4> color_;
};

}  // namespace qv::mesh::polygon_fill
