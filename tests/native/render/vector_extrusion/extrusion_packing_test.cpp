// Ready polygons packed for the GPU extrusion: the records are byte images
// of the shader's structs, each polygon's offsets are the totals of the
// polygons before it, and every count that would leave u32 is refused with
// its own message, first applicable check first.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "render/vector_extrusion/extrusion_packing.hpp"
#include "shaders/library.hpp"
#include "support/host_block_layout.hpp"

namespace qv::render::vector_extrusion {
namespace {

// Tests the packing at three levels: the byte layout of the records against the WGSL source, a
// whole polygon list sent through pack_vavadovotions, and the two range checks,
// polygon_count_refusal and advance_totals, called directly. The direct calls take bare counts, so
// limits near 2^32 are reached without building geometry of that size. The limit is held in 64
// bits, so adding one to it gives 4294967296 instead of wrapping to 0.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

TEST(ExtrusionPacking, RecordsAreTheShadersStructs) {
    const std::string_view wgsl = shaders::required_text("src/shaders/extrusion.wgsl");
    // Each string is a field name in the shader's struct, paired with the offset of the host
    // member that has to land there. The struct size goes in too, because metas are stored back to
    // back and a wrong stride would shift each one after the first.
    testing::expect_host_block_layout(
        wgsl, "PolygonMeta",
        {{"base_vertex_offset", offsetof(PolygonMeta, base_vertex_offset)},
         {"base_vertex_count", offsetof(PolygonMeta, base_vertex_count)},
         {"base_index_offset", offsetof(PolygonMeta, base_index_offset)},
         {"base_index_count", offsetof(PolygonMeta, base_index_count)},
         {"ring_offset", offsetof(PolygonMeta, ring_offset)},
         {"ring_count", offsetof(PolygonMeta, ring_count)},
         {"output_vertex_offset", offsetof(PolygonMeta, output_vertex_offset)},
         {"output_index_offset", offsetof(PolygonMeta, output_index_offset)},
         {"bbox_min", offsetof(PolygonMeta, bbox_min)},
         {"bbox_scale", offsetof(PolygonMeta, bbox_scale)}},
        sizeof(PolygonMeta));
    testing::expect_host_block_layout(wgsl, "RingVertex",
                                      {{"position", offsetof(RingVertexPacked, position)},
                                       {"u_coord", offsetof(RingVertexPacked, u_coord)},
                                       {"pad", offsetof(RingVertexPacked, pad)}},
                                      sizeof(RingVertexPacked));
    // The height block has no host struct: it is one float at offset 0, so its size is that of a
    // float.
    testing::expect_host_block_layout(wgsl, "ExtrusionParams", {{"height", 0}}, sizeof(float));
}

TEST(ExtrusionPacking, EachPolygonStartsWhereThePolygonsBeforeItEnd) {
    using Ring = std::vector<std::array<float, 2>>;
    // The sides are 2 and 1, not equal, so a swap of x and y in the bounding box scale would show.
    const auto square = mesh::extrusion::vavadovote_polygon(Ring{{0, 0}, {2, 0}, {2, 1}, {0, 1}});
    const auto triangle = mesh::extrusion::vavadovote_polygon(Ring{{5, 5}, {6, 5}, {5, 7}});
    ASSERT_TRUE(square && triangle);
    // The square goes first so that the triangle's record has non-zero offsets to check.
    const std::vector<mesh::extrusion::VavadovotedPolygon> polygons{*square, *triangle};
    const auto packed = pack_vavadovotions(polygons);
    ASSERT_TRUE(packed) << packed.error();
    ASSERT_EQ(packed->metas.size(), 2u);
    const PolygonMeta& a = packed->metas[0];
    const PolygonMeta& b = packed->metas[1];
    EXPECT_EQ((std::array<std::uint32_t, 8>{a.base_vertex_offset, a.base_vertex_count, a.base_index_offset,
                                            a.base_index_count, a.ring_offset, a.ring_count, a.output_vertex_offset,
                                            a.output_index_offset}),
              (std::array<std::uint32_t, 8>{0, 4, 0, 6, 0, 4, 0, 0}));
    // After the square: 4 base vertices, 6 base indices, 4 ring points,
    // 2*4 + 4*4 = 24 vertices and 2*6 + 6*4 = 36 indices.
    EXPECT_EQ((std::array<std::uint32_t, 8>{b.base_vertex_offset, b.base_vertex_count, b.base_index_offset,
                                            b.base_index_count, b.ring_offset, b.ring_count, b.output_vertex_offset,
                                            b.output_index_offset}),
              (std::array<std::uint32_t, 8>{4, 3, 6, 3, 4, 3, 24, 36}));
    // The square's 24 vertices plus 2*3 + 4*3 = 18 for the triangle make 42.
    EXPECT_EQ(packed->vertex_count, 24u + 2 * 3 + 4 * 3);
    // The square's 36 indices plus 2*3 + 6*3 = 24 for the triangle make 60.
    EXPECT_EQ(packed->index_count, 36u + 2 * 3 + 6 * 3);
    EXPECT_EQ(a.bbox_min, (std::array<float, 2>{0, 0}));
    // The scale is one over the box's extent on each axis: the square spans 2 by 1, giving 0.5 and
    // 1, and the triangle spans 1 by 2, giving 1 and 0.5.
    EXPECT_EQ(a.bbox_scale, (std::array<float, 2>{0.5f, 1.0f}));
    EXPECT_EQ(b.bbox_scale, (std::array<float, 2>{1.0f, 0.5f}));
    // Base indices stay local to their polygon; ring points carry their u.
    EXPECT_EQ(std::vector<std::uint32_t>(packed->base_indices.begin() + 6, packed->base_indices.end()),
              triangle->base_indices);
    // 4 ring points and then 3: entry 3 is the square's last, 4 the triangle's first and 6 the
    // triangle's last. The count is asserted because the checks below index up to 6.
    ASSERT_EQ(packed->ring_vertices.size(), 7u);
    EXPECT_EQ(packed->ring_vertices[3].u_coord, 1.0f);
    EXPECT_EQ(packed->ring_vertices[4].position, (std::array<float, 2>{5, 5}));
    EXPECT_EQ(packed->ring_vertices[6].u_coord, 1.0f);
    EXPECT_EQ(packed->base_vertices.size(), 7u);
}

// An empty list is an error with its own message, not a success with zero counts.
TEST(ExtrusionPacking, NoPolygonsIsRefused) {
    const auto packed = pack_vavadovotions({});
    ASSERT_FALSE(packed);
    EXPECT_EQ(packed.error(), "no valid polygons to extrude");
}

// One polygon's counts, in 64 bits so that they can exceed the limit under test. An empty refusal
// means the counts are accepted.
struct CountCase {
    std::uint64_t vertices, indices, ring;
    std::optional<std::string> refusal;
};

TEST(ExtrusionPacking, PolygonCountsThatLeaveU32AreRefusedInOrder) {
    // 2^32, the smallest count that does not fit in u32.
    const std::uint64_t big = kU32Max + 1;
    // The first three rows break several limits at once and expect only the earliest message. A
    // ring of big / 4 gives 4 Nr = 2^32, one too many; one point less gives 4294967292, which
    // fits, so the refusal moves on to 6 Nr. 715827883 * 6 = 4294967298 is the first index count
    // to fail. The last row passes although 2 Nv would not fit, since that sum is checked in
    // advance_totals.
    const CountCase cases[] = {
        {big, big, big, "polygon has too many base vertices (u32 overflow)"},
        {kU32Max, big, big, "polygon has too many indices (u32 overflow)"},
        {3, kU32Max, big, "polygon ring too large (u32 overflow)"},
        {3, 3, kU32Max, "side vertex count overflow"},
        {3, 3, big / 4, "side vertex count overflow"},
        {3, 3, big / 4 - 1, "side index count overflow"},
        {3, 3, 715827883, "side index count overflow"},
        {3, 3, 715827882, std::nullopt},  // 6 Nr = 4294967292 still fits
        {kU32Max, kU32Max, 3, std::nullopt},
    };
    for (const CountCase& c : cases)
        EXPECT_EQ(polygon_count_refusal(c.vertices, c.indices, c.ring), c.refusal) << c.vertices << " " << c.ring;
}

// Totals reached so far and the counts of the polygon to add. The initialisers of the totals run
// base vertex offset, base index offset, ring offset, vertex count, index count.
struct TotalsCase {
    PackingTotals before;
    std::uint32_t vertices, indices, ring;
    std::string refusal;
};

TEST(ExtrusionPacking, RunningTotalsThatLeaveU32AreRefusedInOrder) {
    const auto u32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };
    // The first three rows fill the offsets and free them one by one, which fixes the order of the
    // checks. In the others the room left is one short: 2*3 = 6 against 5, 6 + 4*2 = 14 against
    // 13, and for indices 6 + 6*2 = 18 against 17. A ring of 0 leaves the caps as the only
    // addition.
    const TotalsCase cases[] = {
        {{u32(kU32Max), u32(kU32Max), u32(kU32Max), 0, 0}, 1, 1, 1, "base vertex offset overflow"},
        {{0, u32(kU32Max), u32(kU32Max), 0, 0}, 1, 1, 1, "base index offset overflow"},
        {{0, 0, u32(kU32Max), 0, 0}, 1, 1, 1, "ring offset overflow"},
        {{0, 0, 0, u32(kU32Max - 5), 0}, 3, 3, 0, "vertex offset overflow"},   // 2 Nv no longer fits
        {{0, 0, 0, u32(kU32Max - 13), 0}, 3, 3, 2, "vertex offset overflow"},  // 2 Nv fits, 4 Nr not
        {{0, 0, 0, 0, u32(kU32Max - 5)}, 3, 3, 0, "index offset overflow"},
        {{0, 0, 0, 0, u32(kU32Max - 17)}, 3, 3, 2, "index offset overflow"},
    };
    for (const TotalsCase& c : cases) {
        const auto next = advance_totals(c.before, c.vertices, c.indices, c.ring);
        ASSERT_FALSE(next) << c.refusal;
        EXPECT_EQ(next.error(), c.refusal);
    }
    // Each count starts one lower than in the refused rows, so adding 14 vertices and 18 indices
    // lands exactly on the limit, which is still accepted. The offsets grow by the bare counts: 1
    // + 3, 2 + 3 and 3 + 2.
    const auto fits = advance_totals({1, 2, 3, u32(kU32Max - 13 - 1), u32(kU32Max - 17 - 1)}, 3, 3, 2);
    ASSERT_TRUE(fits) << fits.error();
    EXPECT_EQ(fits->vertex_count, kU32Max);
    EXPECT_EQ(fits->index_count, kU32Max);
    EXPECT_EQ((std::array<std::uint32_t, 3>{fits->base_vertex_offset, fits->base_index_offset, fits->ring_offset}),
              (std::array<std::uint32_t, 3>{4, 5, 5}));
}

}  // namespace
}  // namespace qv::render::vector_extrusion
