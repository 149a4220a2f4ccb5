// The vertices callers make of the fill's points: positions alone, the
// polygon renderer's vertex with zero uv and the fill colour, the vertex
// number limit of both, and a constructor's refusal stopping the fill.
#include <gtest/gtest.h>

#include <array>

#include "mesh/polygon_fill/fill_vertices.hpp"
#include "mesh/polygon_fill/polygon_fill.hpp"

namespace qv::mesh::polygon_fill {
namespace {

OutlinePath square() {
    OutlinePath path;
    Contour& c = path.contours.emplace_back();
    c.start = {0, 0};
    for (Point p : {Point{4, 0}, Point{4, 4}, Point{0, 4}}) c.segments.push_back({SegmentKind::Line, {}, {}, p});
    return path;
}

TEST(FillVertices, PolygonVerticesCarryThePositionZeroUvAndTheFillColour) {
    PolygonFillVertices made({0.2f, 0.4f, 0.8f, 1.0f});
    const auto indices = fill_even_odd(square(), 0.1f, made);
    ASSERT_TRUE(indices) << indices.error().message();
    EXPECT_EQ(indices->size(), 6u);
    ASSERT_EQ(made.vertices.size(), 4u);
    for (const PolygonVertex& v : made.vertices) {
        EXPECT_TRUE((v.position[0] == 0 || v.position[0] == 4) && (v.position[1] == 0 || v.position[1] == 4));
        EXPECT_EQ(v.uv, (std::array<float, 2>{0, 0}));
        EXPECT_EQ(v.color, (std::array<float, 4>{0.2f, 0.4f, 0.8f, 1.0f}));
    }
    // The same fill as positions alone.
    const auto plain = fill_even_odd(square(), 0.1f);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->indices, *indices);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(plain->vertices[i].x, made.vertices[i].position[0]);
}

TEST(FillVertices, BothConstructorsRefuseTheVertexNumberBeyondU32) {
    FillPositions positions;
    PolygonFillVertices polygons({1, 1, 1, 1});
    for (FillVertexConstructor* made : {static_cast<FillVertexConstructor*>(&positions),
                                        static_cast<FillVertexConstructor*>(&polygons)}) {
        EXPECT_TRUE(made->add(kMostFillVertices - 1, {1, 2}));
        EXPECT_FALSE(made->add(kMostFillVertices, {1, 2}));
    }
    EXPECT_EQ(positions.positions.size(), 1u);
    EXPECT_EQ(polygons.vertices.size(), 1u);
}

// Refuses from the third vertex on, as a full constructor would.
class ThreeVertices final : public FillVertexConstructor {
public:
    bool add(std::uint64_t id, Point) override { return id < 3; }
};

TEST(FillVertices, AConstructorThatRefusesAVertexFailsTheFill) {
    ThreeVertices made;
    const auto indices = fill_even_odd(square(), 0.1f, made);
    ASSERT_FALSE(indices);
    EXPECT_EQ(indices.error().message(), "Vavadovotion failed: too many vertices");
}

}  // namespace
}  // namespace qv::mesh::polygon_fill
