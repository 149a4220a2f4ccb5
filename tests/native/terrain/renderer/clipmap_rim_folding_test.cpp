// Triangles of a flat clipmap folded onto the height field's rim: which
// ones certainly draw nothing, and a clipmap build that leaves exactly
// those out of its index runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "terrain/clipmap/lod_records.hpp"
#include "terrain/renderer/inputs/clipmap/base_mesh.hpp"
#include "terrain/renderer/inputs/clipmap/clipmap_surface.hpp"
#include "terrain/renderer/inputs/clipmap/lod_variants.hpp"
#include "terrain/renderer/inputs/clipmap/rim_folding.hpp"

namespace qv::terrain::renderer {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

terrain::clipmap::ClipmapVertex flat_at(float x, float y, float morph = 0.0f, float ring = 0.0f) {
    terrain::clipmap::ClipmapVertex v;
    v.position = {x, y, 0.0f};
    v.morph_data = {morph, ring};
    return v;
}

TEST(RimFoldingTest, RimSideIsCertainOnlyPastTheMargin) {
    const float half = 0.5f;
    const float just_inside_margin = static_cast<float>(0.5 * (1.0 + 1.0 / 8192.0));
    const float just_past_margin = static_cast<float>(0.5 * (1.0 + 1.0 / 2048.0));
    struct Case {
        float coordinate, span;
        RimSide side;
    };
    const Case cases[] = {
        {0.0f, 1.0f, RimSide::between},
        {half, 1.0f, RimSide::between},  // on the rim: the division may land either side
        {just_inside_margin, 1.0f, RimSide::between},
        {just_past_margin, 1.0f, RimSide::above},
        {-just_past_margin, 1.0f, RimSide::below},
        {0.7f, 1.0f, RimSide::above},
        {-0.7f, 1.0f, RimSide::below},
        {0.7f, 2.0f, RimSide::between},  // a wider field
        {std::numeric_limits<float>::infinity(), 1.0f, RimSide::above},
        {kNaN, 1.0f, RimSide::between},
        {0.7f, kNaN, RimSide::between},
        {0.7f, 0.0f, RimSide::between},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rim_side(c.coordinate, c.span), c.side) << c.coordinate << " over " << c.span;
}

TEST(RimFoldingTest, OnlyTrianglesWhollyPastTheRimWithTwoCornersOnOnePointFold) {
    const float past = static_cast<float>(0.5 * (1.0 + 1.0 / 2048.0));  // certainly past a half span of 0.5
    const float near = static_cast<float>(0.5 * (1.0 + 1.0 / 8192.0));  // past, but within the margin
    struct Case {
        const char* name;
        std::array<terrain::clipmap::ClipmapVertex, 3> corners;
        std::array<float, 2> span;
        bool folds;
    };
    const std::array<float, 2> unit{1.0f, 1.0f};
    const Case cases[] = {
        // Two corners share a row past the east rim: both land on (1, v).
        {"east, shared row", {flat_at(0.7f, 0.1f), flat_at(0.8f, 0.1f), flat_at(0.7f, 0.2f)}, unit, true},
        // Two share a column past the north rim: both land on (u, 1).
        {"north, shared column", {flat_at(0.1f, 0.7f), flat_at(0.2f, 0.7f), flat_at(0.1f, 0.8f)}, unit, true},
        {"west", {flat_at(-0.7f, 0.1f), flat_at(-0.8f, 0.1f), flat_at(-0.7f, 0.2f)}, unit, true},
        // Every corner lands on the field's corner.
        {"beyond a corner", {flat_at(0.7f, -0.7f), flat_at(0.8f, -0.7f), flat_at(0.7f, -0.8f)}, unit, true},
        // Past the rim but on three rows: three points of the rim.
        {"past the rim, no shared coordinate", {flat_at(0.7f, 0.1f), flat_at(0.8f, 0.2f), flat_at(0.9f, 0.3f)}, unit,
         false},
        {"straddling the rim", {flat_at(0.4f, 0.1f), flat_at(0.6f, 0.1f), flat_at(0.4f, 0.2f)}, unit, false},
        // The pair on one point is past the rim, the third corner inside:
        // not taken, though its area is zero too.
        {"pair past the rim, third inside", {flat_at(0.6f, 0.1f), flat_at(0.7f, 0.1f), flat_at(0.4f, 0.1f)}, unit,
         false},
        {"inside", {flat_at(0.1f, 0.1f), flat_at(0.2f, 0.1f), flat_at(0.1f, 0.2f)}, unit, false},
        // Opposite rims: the shared row holds corners clamped to 0 and to 1.
        {"across the field", {flat_at(-0.7f, 0.1f), flat_at(0.7f, 0.1f), flat_at(-0.7f, 0.2f)}, unit, false},
        // A corner on the rim itself, or within the margin past it, may
        // land inside the field.
        {"corner on the rim", {flat_at(0.5f, 0.1f), flat_at(0.6f, 0.1f), flat_at(0.5f, 0.2f)}, unit, false},
        {"corners within the margin", {flat_at(near, 0.1f), flat_at(0.6f, 0.1f), flat_at(near, 0.2f)}, unit, false},
        {"corners just past the margin", {flat_at(past, 0.1f), flat_at(0.6f, 0.2f), flat_at(past, 0.2f)}, unit, true},
        // Skirts past the rim hang nowhere: a skirt vertex lands on its
        // ring vertex.
        {"skirt past the rim", {flat_at(0.7f, 0.1f), flat_at(0.7f, 0.2f), flat_at(0.7f, 0.1f, -1.0f, 2.0f)}, unit,
         true},
        {"morphing corners past the rim", {flat_at(0.7f, 0.1f, 0.5f), flat_at(0.8f, 0.1f, 1.0f), flat_at(0.7f, 0.2f)},
         unit, true},
        // Planetary vertices (negative ring index) and non-numbers take
        // other paths through the vertex stage.
        {"planetary", {flat_at(0.7f, 0.1f, 0.0f, -1.0f), flat_at(0.8f, 0.1f, 0.0f, -1.0f), flat_at(0.7f, 0.2f)}, unit,
         false},
        {"NaN ring index", {flat_at(0.7f, 0.1f, 0.0f, kNaN), flat_at(0.8f, 0.1f), flat_at(0.7f, 0.2f)}, unit, false},
        {"NaN coordinate", {flat_at(0.7f, kNaN), flat_at(0.8f, kNaN), flat_at(0.7f, 0.2f)}, unit, false},
        // A field 2 wide and 0.5 deep: x = 0.7 lies inside it, y = 0.3 past
        // its north rim.
        {"non-square, inside on x", {flat_at(0.7f, 0.1f), flat_at(0.8f, 0.1f), flat_at(0.7f, 0.2f)}, {2.0f, 0.5f},
         false},
        {"non-square, past on y", {flat_at(0.7f, 0.3f), flat_at(0.8f, 0.3f), flat_at(0.7f, 0.4f)}, {2.0f, 0.5f},
         true},
        // Transposed (0.5 wide, 2 deep): past the east rim instead.
        {"transposed, past on x", {flat_at(0.7f, 0.3f), flat_at(0.8f, 0.3f), flat_at(0.7f, 0.4f)}, {0.5f, 2.0f},
         true},
        // 2 by 2: inside on both axes.
        {"wider, inside", {flat_at(0.7f, 0.3f), flat_at(0.8f, 0.3f), flat_at(0.7f, 0.4f)}, {2.0f, 2.0f}, false},
        {"non-square, past on x", {flat_at(1.2f, 0.1f), flat_at(1.3f, 0.1f), flat_at(1.2f, 0.2f)}, {2.0f, 0.5f},
         true},
    };
    for (const Case& c : cases) {
        // The answer does not depend on the order of the corners.
        for (int rotation = 0; rotation < 3; ++rotation) {
            const auto& a = c.corners[rotation];
            const auto& b = c.corners[(rotation + 1) % 3];
            const auto& d = c.corners[(rotation + 2) % 3];
            EXPECT_EQ(triangle_folds_away(a, b, d, c.span), c.folds) << c.name << " rotated " << rotation;
        }
    }
}

TEST(RimFoldingTest, KeptTrianglesStayInOrderWithTrailingIndicesAfterThem) {
    const std::vector<terrain::clipmap::ClipmapVertex> vertices{flat_at(0.7f, 0.1f), flat_at(0.8f, 0.1f), flat_at(0.7f, 0.2f),
                                                       flat_at(0.1f, 0.1f), flat_at(0.2f, 0.1f), flat_at(0.1f, 0.2f)};
    // Inside, folded, folded but naming a vertex that is not there, inside
    // again, then two trailing indices.
    std::vector<std::uint32_t> indices{3, 4, 5, 0, 1, 2, 0, 1, 9, 5, 4, 3, 7, 8};
    const std::size_t kept = keep_drawable_triangles(indices, vertices, {1.0f, 1.0f});
    indices.resize(kept);
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{3, 4, 5, 0, 1, 9, 5, 4, 3, 7, 8}));
}

TEST(RimFoldingTest, BaseMeshRunsStayContiguousAndAMeshWithLooseRunsIsLeftAlone) {
    terrain::clipmap::ClipmapMesh mesh;
    mesh.vertices = {flat_at(0.1f, 0.1f), flat_at(0.2f, 0.1f), flat_at(0.1f, 0.2f),
                     flat_at(0.7f, 0.1f), flat_at(0.8f, 0.1f), flat_at(0.7f, 0.2f)};
    // Centre: one inside triangle. Ring 0: folded, inside. Ring 1: folded only.
    mesh.indices = {0, 1, 2, 3, 4, 5, 2, 1, 0, 5, 4, 3};
    mesh.center = {0, 3, 0, 3};
    mesh.rings = {{3, 3, 3, 6}, {3, 3, 9, 3}};
    terrain::clipmap::ClipmapMesh loose = mesh;
    drop_folded_triangles(mesh, {1.0f, 1.0f});
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 0}));
    EXPECT_EQ(mesh.triangle_count(), 2u);
    EXPECT_EQ(mesh.center.index_count, 3u);
    EXPECT_EQ(mesh.rings[0].first_index, 3u);
    EXPECT_EQ(mesh.rings[0].index_count, 3u);
    EXPECT_EQ(mesh.rings[1].first_index, 6u);
    EXPECT_EQ(mesh.rings[1].index_count, 0u);
    // Runs that leave a gap say nothing about the indices in it.
    loose.rings[1].first_index = 10;
    loose.rings[1].index_count = 2;
    const std::vector<std::uint32_t> before = loose.indices;
    drop_folded_triangles(loose, {1.0f, 1.0f});
    EXPECT_EQ(loose.indices, before);
}

// ---- A whole build ---------------------------------------------------------

terrain::clipmap::ClipmapConfig rim_config() {
    terrain::clipmap::ClipmapConfig c;
    c.ring_count = 4;
    c.ring_resolution = 16;
    c.center_resolution = 16;
    return c;
}

// Like the streamed view of a camera outside the field: the clipmap is
// centred on the middle of the field's south edge, and its outer rings
// reach far past the field (half span 0.5) on every side.
ClipmapLodGeometry rim_build(float placement_span, bool cells, std::array<float, 2> center = {0.0f, -0.5f}) {
    const terrain::clipmap::ClipmapConfig config = rim_config();
    auto mesh = flat_base_mesh(config, center, 1.0f);
    EXPECT_TRUE(mesh.ok()) << mesh.error().message();
    auto lod = build_clipmap_lod_geometry(std::move(*mesh), {.config = config,
                                                             .terrain_extent = 1.0f,
                                                             .placement_span = placement_span,
                                                             .render_center = center,
                                                             .culling_cells = cells});
    EXPECT_TRUE(lod.ok()) << lod.error().message();
    return std::move(*lod);
}

using Triangle = std::array<std::uint32_t, 3>;

std::vector<Triangle> run_triangles(const terrain::clipmap::ClipmapMesh& mesh, std::uint32_t first, std::uint32_t count) {
    std::vector<Triangle> out;
    for (std::uint32_t i = 0; i + 3 <= count; i += 3)
        out.push_back({mesh.indices[first + i], mesh.indices[first + i + 1], mesh.indices[first + i + 2]});
    return out;
}

// The checks of a run against the same run built over a field wide enough
// that nothing folds: the kept triangles are the reference's, in its
// order; every triangle left out lies wholly outside the field with two
// corners placed on one point (as the host's mirror of the vertex stage
// places them); so every triangle with a corner inside the field is kept.
// Counts the triangles left out.
std::size_t check_run(const terrain::clipmap::ClipmapMesh& mesh, const MeshRun& run, const terrain::clipmap::ClipmapMesh& wide_mesh,
                      const MeshRun& wide_run, const ClipmapSurface& surface, const std::string& label) {
    const std::vector<Triangle> kept = run_triangles(mesh, run.first_index, run.index_count);
    const std::vector<Triangle> all = run_triangles(wide_mesh, wide_run.first_index, wide_run.index_count);
    std::size_t k = 0, dropped = 0;
    for (const Triangle& t : all) {
        if (k < kept.size() && kept[k] == t) {
            ++k;
            continue;
        }
        ++dropped;
        std::array<ClipmapSurface::Placed, 3> placed;
        for (int c = 0; c < 3; ++c) {
            const auto& p = mesh.vertices[t[c]].position;
            placed[c] = surface.place({p[0], p[1]});
            EXPECT_FALSE(placed[c].inside) << label << ": a triangle touching the field was left out";
        }
        const auto same = [&](int a, int b) { return placed[a].x == placed[b].x && placed[a].y == placed[b].y; };
        EXPECT_TRUE(same(0, 1) || same(1, 2) || same(0, 2)) << label << ": a triangle with area was left out";
    }
    EXPECT_EQ(k, kept.size()) << label << ": the kept triangles are not the reference's, in order";
    return dropped;
}

// Every kept vertex of a record's templates, placed (clamped to the field),
// lies in the record's box.
void expect_boxed(const ClipmapLodGeometry& g, std::size_t record, float half_span) {
    const terrain::clipmap::TileInfo& tile = g.tiles[record];
    for (std::uint32_t v = 0; v < g.variant_count; ++v) {
        const terrain::clipmap::IndirectDrawTemplate& t = g.templates[record * g.variant_count + v];
        for (std::uint32_t i = 0; i < t.index_count; ++i) {
            auto p = g.mesh.vertices[g.mesh.indices[t.first_index + i]].position;
            for (float& c : p) c = std::clamp(c, -half_span, half_span);
            ASSERT_GE(p[0], tile.bounds_min[0]);
            ASSERT_LE(p[0], tile.bounds_max[0]);
            ASSERT_GE(p[1], tile.bounds_min[1]);
            ASSERT_LE(p[1], tile.bounds_max[1]);
        }
    }
}

TEST(RimFoldingBuildTest, TheBuildLeavesOutExactlyTrianglesFoldedOntoTheRim) {
    terrain::params::TerrainParams settings;
    settings.terrain_span = 1.0f;
    const ClipmapSurface surface(settings, {}, 0, 0);
    // Nothing folds over a field 64 wide: the reference lists.
    const ClipmapLodGeometry wide = rim_build(64.0f, false);
    const ClipmapLodGeometry g = rim_build(1.0f, false);
    // The vertices do not depend on the field.
    ASSERT_EQ(g.mesh.vertices.size(), wide.mesh.vertices.size());
    ASSERT_EQ(g.variants.size(), wide.variants.size());

    // The direct draw's base mesh, and every variant of every tile.
    const MeshRun base{0, 0, 0, g.base_index_count};
    const MeshRun wide_base{0, 0, 0, wide.base_index_count};
    EXPECT_EQ(wide.base_index_count, wide.mesh.rings.back().first_index + wide.mesh.rings.back().index_count);
    EXPECT_EQ(g.base_index_count, g.mesh.rings.back().first_index + g.mesh.rings.back().index_count);
    const std::size_t base_dropped = check_run(g.mesh, base, wide.mesh, wide_base, surface, "base mesh");
    // Most of the clipmap lies past the field: its rings reach 31/16 of
    // the span from the middle of the south edge.
    EXPECT_GT(base_dropped * 2, wide_base.index_count / 3) << "of " << wide_base.index_count / 3;
    std::size_t dropped = 0;
    for (std::size_t tile = 0; tile < g.variants.size(); ++tile) {
        for (std::size_t v = 0; v < g.variants[tile].size(); ++v) {
            const std::string label = "tile " + std::to_string(tile) + " variant " + std::to_string(v);
            dropped += check_run(g.mesh, g.variants[tile][v], wide.mesh, wide.variants[tile][v], surface, label);
        }
    }
    EXPECT_GT(dropped, base_dropped);  // the coarser variants fold too

    // One record per tile, whose template of level v draws the tile's
    // variant v as kept, inside a box around what it draws, with the
    // centre (which picks its level) of all the tile's triangles.
    ASSERT_EQ(g.tiles.size(), wide.tiles.size());
    ASSERT_EQ(g.templates.size(), g.tiles.size() * g.variant_count);
    for (std::size_t r = 0; r < g.tiles.size(); ++r) {
        const std::uint32_t tile = g.tiles[r].tile_id >> terrain::clipmap::kTileRecordCellBits;
        for (std::uint32_t v = 0; v < g.variant_count; ++v) {
            const terrain::clipmap::IndirectDrawTemplate& t = g.templates[r * g.variant_count + v];
            EXPECT_EQ(t.first_index, g.variants[tile][v].first_index);
            EXPECT_EQ(t.index_count, g.variants[tile][v].index_count);
        }
        expect_boxed(g, r, 0.5f);
        EXPECT_EQ(g.tiles[r].camera_relative_center, wide.tiles[r].camera_relative_center) << r;
    }
}

TEST(RimFoldingBuildTest, CellsOnlyFoldedTrianglesFilledDrawNothingAndKeptOnesKeepTheirCell) {
    terrain::params::TerrainParams settings;
    settings.terrain_span = 1.0f;
    const ClipmapSurface surface(settings, {}, 0, 0);
    const ClipmapLodGeometry wide = rim_build(64.0f, true);
    const ClipmapLodGeometry g = rim_build(1.0f, true);
    const std::uint32_t V = g.variant_count;
    ASSERT_EQ(g.templates.size(), g.tiles.size() * V);
    ASSERT_EQ(wide.templates.size(), wide.tiles.size() * V);
    // Fewer records: the cells lying wholly past the rim give none.
    EXPECT_LT(g.tiles.size(), wide.tiles.size());

    std::vector<std::size_t> wide_record(std::size_t{1} << 15, wide.tiles.size());
    for (std::size_t r = 0; r < wide.tiles.size(); ++r) wide_record[wide.tiles[r].tile_id] = r;
    std::size_t empty_levels = 0;
    std::set<std::uint32_t> kept_ids;
    for (std::size_t r = 0; r < g.tiles.size(); ++r) {
        const std::uint32_t id = g.tiles[r].tile_id;
        kept_ids.insert(id);
        // A record the reference has (the same tile and cell): kept
        // triangles stay in the cell they were cut into.
        ASSERT_LT(wide_record[id], wide.tiles.size()) << id;
        const std::size_t w = wide_record[id];
        bool draws = false;
        for (std::uint32_t v = 0; v < V; ++v) {
            const terrain::clipmap::IndirectDrawTemplate& t = g.templates[r * V + v];
            const terrain::clipmap::IndirectDrawTemplate& ref = wide.templates[w * V + v];
            const std::string label = "record " + std::to_string(id) + " level " + std::to_string(v);
            check_run(g.mesh, {0, 0, t.first_index, t.index_count}, wide.mesh, {0, 0, ref.first_index, ref.index_count},
                      surface, label);
            // A level whose cell held only folded triangles draws nothing,
            // not variant 0's cell in its place.
            if (t.index_count == 0) {
                ++empty_levels;
                EXPECT_GT(ref.index_count, 0u) << label;
            }
            draws = draws || t.index_count > 0;
        }
        EXPECT_TRUE(draws) << "record " << id << " draws nothing";
        expect_boxed(g, r, 0.5f);
        EXPECT_EQ(g.tiles[r].camera_relative_center, wide.tiles[w].camera_relative_center) << id;
    }
    EXPECT_GT(empty_levels, 0u);
    // The records left out drew only folded triangles.
    for (std::size_t w = 0; w < wide.tiles.size(); ++w) {
        if (kept_ids.count(wide.tiles[w].tile_id)) continue;
        for (std::uint32_t v = 0; v < V; ++v) {
            const terrain::clipmap::IndirectDrawTemplate& ref = wide.templates[w * V + v];
            check_run(g.mesh, {0, 0, 0, 0}, wide.mesh, {0, 0, ref.first_index, ref.index_count}, surface,
                      "left out record " + std::to_string(wide.tiles[w].tile_id));
        }
    }
}

// A clipmap centred far past the field (a streaming camera out beyond it)
// folds every triangle onto the rim. It still holds one record, whose every
// level draws nothing: level-of-detail selection needs a record to bind.
TEST(RimFoldingBuildTest, AClipmapWhollyPastTheRimKeepsOneRecordThatDrawsNothing) {
    for (const bool cells : {false, true}) {
        SCOPED_TRACE(cells ? "culling cells" : "one cell a variant");
        const ClipmapLodGeometry g = rim_build(1.0f, cells, {0.0f, -20.0f});
        EXPECT_EQ(g.base_index_count, 0u);
        ASSERT_EQ(g.tiles.size(), 1u);
        ASSERT_EQ(g.templates.size(), g.variant_count);
        for (const terrain::clipmap::IndirectDrawTemplate& t : g.templates) {
            EXPECT_EQ(t.index_count, 0u);
            EXPECT_EQ(t.tile_id, g.tiles[0].tile_id);
        }
        // Its box lies on the rim, where the vertex stage folds the tile.
        EXPECT_FLOAT_EQ(g.tiles[0].bounds_min[1], -0.5f);
        EXPECT_FLOAT_EQ(g.tiles[0].bounds_max[1], -0.5f);
    }
}

}  // namespace
}  // namespace qv::terrain::renderer
