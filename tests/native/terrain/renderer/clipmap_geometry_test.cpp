// The clipmap geometry of a frame on the CPU: what its key compares, the
// morph adjustments of the base mesh, the level-of-detail variants, culling
// cells, draw templates and tile records.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "support/vertex_cache_model.hpp"
#include "terrain/clipmap/level.hpp"
#include "terrain/clipmap/lod_records.hpp"
#include "terrain/frame_compiler/camera_mode.hpp"
#include "terrain/clipmap/seam.hpp"
#include "terrain/renderer/inputs/clipmap/base_mesh.hpp"
#include "terrain/renderer/inputs/clipmap/geometry_key.hpp"
#include "terrain/renderer/inputs/clipmap/lod_variants.hpp"
#include "terrain/renderer/inputs/clipmap/seam_analysis.hpp"
#include "terrain/renderer/inputs/geometry.hpp"

namespace qv::terrain::renderer {
namespace {

terrain::clipmap::ClipmapConfig config_of(std::uint32_t rings, std::uint32_t ring_res, std::uint32_t centre_res) {
    terrain::clipmap::ClipmapConfig c;
    c.ring_count = rings;
    c.ring_resolution = ring_res;
    c.center_resolution = centre_res;
    return c;
}

// The geometry over a field `placement_span` wide (the extent by default).
ClipmapLodGeometry lod_geometry(const terrain::clipmap::ClipmapConfig& config, bool cells, float extent = 8.0f,
                                float placement_span = 0.0f) {
    auto mesh = flat_base_mesh(config, {0.0f, 0.0f}, extent);
    EXPECT_TRUE(mesh.ok()) << mesh.error().message();
    auto lod = build_clipmap_lod_geometry(std::move(*mesh), {.config = config,
                                                             .terrain_extent = extent,
                                                             .placement_span =
                                                                 placement_span > 0.0f ? placement_span : extent,
                                                             .render_center = {0.0f, 0.0f},
                                                             .culling_cells = cells});
    EXPECT_TRUE(lod.ok()) << lod.error().message();
    return std::move(*lod);
}

// The sorted triangles (as index triples) of a run.
std::vector<std::array<std::uint32_t, 3>> triangles_of(const terrain::clipmap::ClipmapMesh& mesh, std::uint32_t first,
                                                       std::uint32_t count) {
    std::vector<std::array<std::uint32_t, 3>> out;
    for (std::uint32_t i = 0; i + 2 < count; i += 3)
        out.push_back({mesh.indices[first + i], mesh.indices[first + i + 1], mesh.indices[first + i + 2]});
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ClipmapGeometryKeyTest, CurveHashSeesTheTableButNotItsAbsence) {
    terrain::params::TerrainParams p;
    p.height_curve_mode = "lut";
    const std::uint64_t missing = height_curve_hash(p);
    p.height_curve_lut = std::make_shared<const std::vector<float>>();
    EXPECT_EQ(height_curve_hash(p), missing);
    p.height_curve_lut = std::make_shared<const std::vector<float>>(std::vector<float>{0.0f, 1.0f});
    const std::uint64_t two = height_curve_hash(p);
    p.height_curve_lut = std::make_shared<const std::vector<float>>(std::vector<float>{0.0f, 1.0f, 1.0f});
    EXPECT_NE(height_curve_hash(p), two);
    EXPECT_NE(two, missing);
    p.height_curve_lut.reset();
    p.height_curve_mode = "pow";
    EXPECT_NE(height_curve_hash(p), missing);
}

TEST(ClipmapGeometryKeyTest, KeyComparesFloatsBitForBit) {
    terrain::params::TerrainParams p;
    p.camera_mode = "clipmap";
    const auto config = *terrain::frame_compiler::clipmap_camera_config(p.camera_mode);
    const auto ready = unstreamed_ring_readiness(config.ring_count, std::nullopt);
    const ClipmapGeometryKey base = flat_clipmap_geometry_key(p, config, ready, {0.0f, 0.0f}, 7);
    EXPECT_TRUE(same_geometry_key(base, flat_clipmap_geometry_key(p, config, ready, {0.0f, 0.0f}, 7)));
    EXPECT_FALSE(same_geometry_key(base, flat_clipmap_geometry_key(p, config, ready, {-0.0f, 0.0f}, 7)));
    EXPECT_FALSE(same_geometry_key(base, flat_clipmap_geometry_key(p, config, ready, {0.0f, 0.0f}, 8)));
    terrain::params::TerrainParams scaled = p;
    scaled.render_scale = 0.5f;
    EXPECT_FALSE(same_geometry_key(base, flat_clipmap_geometry_key(scaled, config, ready, {0.0f, 0.0f}, 7)));
    // Equal NaN patterns match.
    terrain::params::TerrainParams nan = p;
    nan.z_scale = std::numeric_limits<float>::quiet_NaN();
    const auto nan_key = flat_clipmap_geometry_key(nan, config, ready, {0.0f, 0.0f}, 7);
    EXPECT_TRUE(same_geometry_key(nan_key, flat_clipmap_geometry_key(nan, config, ready, {0.0f, 0.0f}, 7)));
    // Spans below 1 share the extent 1, but each places (and folds onto
    // its rim) the vertices over its own width.
    terrain::params::TerrainParams narrow = p, narrower = p;
    narrow.terrain_span = 0.5f;
    narrower.terrain_span = 0.25f;
    const auto narrow_key = flat_clipmap_geometry_key(narrow, config, ready, {0.0f, 0.0f}, 7);
    const auto narrower_key = flat_clipmap_geometry_key(narrower, config, ready, {0.0f, 0.0f}, 7);
    EXPECT_EQ(narrow_key.terrain_span, narrower_key.terrain_span);
    EXPECT_EQ(narrow_key.placement_span, 0.5f);
    EXPECT_FALSE(same_geometry_key(narrow_key, narrower_key));
    // The ring readiness is part of the key.
    auto unready = ready;
    unready[1].next_ready = false;
    EXPECT_FALSE(same_geometry_key(base, flat_clipmap_geometry_key(p, config, unready, {0.0f, 0.0f}, 7)));
}

TEST(ClipmapGeometryKeyTest, SpanCullingAndWaypointRules) {
    EXPECT_EQ(clipmap_terrain_extent(0.5f), 1.0f);
    EXPECT_EQ(clipmap_terrain_extent(std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_EQ(clipmap_terrain_extent(3.0f), 3.0f);
    // The vertex stage's spacing: at least 0.001, a NaN span kept (nothing
    // then counts as past the rim).
    EXPECT_EQ(clipmap_placement_span(0.5f), 0.5f);
    EXPECT_EQ(clipmap_placement_span(0.0f), 0.001f);
    EXPECT_TRUE(std::isnan(clipmap_placement_span(std::numeric_limits<float>::quiet_NaN())));
    terrain::params::TerrainParams p;
    p.culling = "hzb_two_phase";
    EXPECT_TRUE(two_phase_culling_requested(p));
    p.culling = "HZB_TWO_PHASE";
    EXPECT_FALSE(two_phase_culling_requested(p));
    for (const RingReadiness& r : unstreamed_ring_readiness(3, 0.0f)) {
        EXPECT_FALSE(r.ready);
        EXPECT_FALSE(r.next_ready);
    }
    for (const RingReadiness& r : unstreamed_ring_readiness(3, 0.5f)) EXPECT_TRUE(r.ready && r.next_ready);
    EXPECT_EQ(unstreamed_ring_readiness(3, std::nullopt).size(), 3u);
}

TEST(ClipmapMeshPreparationTest, UnreadyRingsMorphFullyAndSkirtsKeepTheirDepth) {
    auto mesh = flat_base_mesh(config_of(3, 16, 16), {0.0f, 0.0f}, 4.0f);
    ASSERT_TRUE(mesh.ok()) << mesh.error().message();
    const terrain::clipmap::ClipmapMesh before = *mesh;
    // Ring 1 is ready but its next level is not.
    force_unready_ring_morph(*mesh, std::vector<RingReadiness>{{true, true}, {true, false}, {true, true}});
    std::size_t forced = 0, skirts = 0;
    for (std::size_t k = 0; k < mesh->rings.size(); ++k) {
        const auto& range = mesh->rings[k];
        for (std::uint32_t v = range.first_vertex; v < range.first_vertex + range.vertex_count; ++v) {
            const float was = before.vertices[v].morph_data[0];
            const float now = mesh->vertices[v].morph_data[0];
            if (k == 1 && was > 0.0f) {
                EXPECT_EQ(now, 1.0f);
                ++forced;
            } else {
                EXPECT_EQ(now, was) << "ring " << k << " vertex " << v;
                skirts += (k == 1 && was < 0.0f) ? 1 : 0;
            }
        }
    }
    EXPECT_GT(forced, 0u);
    EXPECT_GT(skirts, 0u);
}

TEST(ClipmapMeshPreparationTest, CompiledFrameWeightsScaleTheirRingLevel) {
    terrain::clipmap::ClipmapMesh mesh;
    auto vertex = [](float weight, float ring) {
        terrain::clipmap::ClipmapVertex v;
        v.morph_data = {weight, ring};
        return v;
    };
    mesh.vertices = {vertex(0.8f, 2.0f), vertex(0.8f, 2.7f), vertex(0.8f, -3.0f), vertex(-1.0f, 2.0f),
                     vertex(0.8f, 1.0f), vertex(0.8f, -1.0f)};
    const std::vector<std::pair<std::uint32_t, float>> weights = {{2, 0.5f}, {2, 0.1f}, {0, 0.25f}};
    apply_compiled_ring_weights(mesh, weights);
    EXPECT_FLOAT_EQ(mesh.vertices[0].morph_data[0], 0.4f);   // ring 2, first match
    EXPECT_FLOAT_EQ(mesh.vertices[1].morph_data[0], 0.4f);   // 2.7 truncates to 2
    EXPECT_FLOAT_EQ(mesh.vertices[2].morph_data[0], 0.4f);   // planetary ring -3 is level 2
    EXPECT_FLOAT_EQ(mesh.vertices[3].morph_data[0], -1.0f);  // skirts keep their depth
    EXPECT_FLOAT_EQ(mesh.vertices[4].morph_data[0], 0.8f);   // level 1 is not listed
    EXPECT_FLOAT_EQ(mesh.vertices[5].morph_data[0], 0.2f);   // planetary ring -1 is level 0
}

TEST(ClipmapLodVariantTest, ResolutionsHalvePerVariantDownToTwo) {
    EXPECT_EQ((std::vector<std::uint32_t>{lod_variant_resolution(64, 0), lod_variant_resolution(64, 1),
                                          lod_variant_resolution(64, 2), lod_variant_resolution(64, 3)}),
              (std::vector<std::uint32_t>{64, 32, 16, 8}));
    EXPECT_EQ((std::vector<std::uint32_t>{lod_variant_resolution(8, 1), lod_variant_resolution(8, 2),
                                          lod_variant_resolution(8, 3)}),
              (std::vector<std::uint32_t>{4, 2, 2}));
    EXPECT_EQ(lod_variant_resolution(64, 32), 2u);
}

TEST(ClipmapLodVariantTest, EveryTileGetsOneTemplatePerVariantOverItsOwnIndices) {
    const auto config = config_of(4, 16, 16);
    const ClipmapLodGeometry g = lod_geometry(config, false);
    ASSERT_EQ(g.variant_count, 4u);
    ASSERT_EQ(g.variants.size(), 5u);
    // Ring 3 (half-extents 7.5 to 15.5) lies wholly past the field (half
    // span 4): every triangle of it folds onto the rim, and it keeps none,
    // so it gives no record.
    ASSERT_EQ(g.tiles.size(), 4u);
    ASSERT_EQ(g.templates.size(), 16u);
    for (const MeshRun& run : g.variants[4]) EXPECT_EQ(run.index_count, 0u);
    // Variant 0 is the base mesh itself, which a direct draw draws whole.
    EXPECT_EQ(g.variants[0][0].first_index, 0u);
    EXPECT_EQ(g.base_index_count, g.mesh.rings.back().first_index + g.mesh.rings.back().index_count);
    for (const std::uint32_t index : g.mesh.indices) ASSERT_LT(index, g.mesh.vertices.size());
    for (std::size_t t = 0; t < g.tiles.size(); ++t) {
        const terrain::clipmap::TileInfo& tile = g.tiles[t];
        EXPECT_EQ(tile.tile_id, terrain::clipmap::pack_tile_record_id(std::uint32_t(t), 0));
        EXPECT_EQ(tile.selected_lod, t == 0 ? 0u : std::uint32_t(t - 1));
        EXPECT_EQ(tile.height_min, std::numeric_limits<float>::infinity());
        EXPECT_EQ(tile.height_max, -std::numeric_limits<float>::infinity());
        for (std::uint32_t v = 0; v < 4; ++v) {
            const terrain::clipmap::IndirectDrawTemplate& tpl = g.templates[t * 4 + v];
            const MeshRun& run = g.variants[t][v];
            EXPECT_EQ(tpl.first_index, run.first_index);
            EXPECT_EQ(tpl.index_count, run.index_count);
            EXPECT_EQ(tpl.tile_id, tile.tile_id);
            EXPECT_EQ(tpl.base_vertex, 0);
            // Coarser variants draw no more triangles (at resolutions near 2
            // only the ring's boundaries remain), and stay inside the tile's box.
            if (v > 0) {
                EXPECT_LE(run.index_count, g.variants[t][v - 1].index_count) << t << " " << v;
            }
            if (v == 1) {
                EXPECT_LT(run.index_count, g.variants[t][0].index_count) << t;
            }
            // (Placed as the vertex stage places them: folded onto the
            // field's edge.)
            for (std::uint32_t i = 0; i < run.index_count; ++i) {
                auto p = g.mesh.vertices[g.mesh.indices[run.first_index + i]].position;
                for (float& c : p) c = std::clamp(c, -4.0f, 4.0f);
                ASSERT_GE(p[0], tile.bounds_min[0]);
                ASSERT_LE(p[0], tile.bounds_max[0]);
                ASSERT_GE(p[1], tile.bounds_min[1]);
                ASSERT_LE(p[1], tile.bounds_max[1]);
            }
        }
    }
    // The centre block's variants are grids of 16 >> v cells a side.
    EXPECT_EQ(g.variants[0][3].index_count, 2u * 2u * 6u);
    EXPECT_EQ(g.variants[0][1].index_count, 8u * 8u * 6u);
}

TEST(ClipmapLodVariantTest, NoRingsMeansOneVariantAndNothingRebuilt) {
    const ClipmapLodGeometry g = lod_geometry(config_of(0, 16, 16), false);
    EXPECT_EQ(g.variant_count, 1u);
    EXPECT_EQ(g.tiles.size(), 1u);
    EXPECT_EQ(g.templates.size(), 1u);
    EXPECT_EQ(g.mesh.indices.size(), g.base_index_count);
}

TEST(ClipmapLodVariantTest, CullingCellsSplitEachVariantAndGiveEveryCellItsOwnIdentity) {
    const auto config = config_of(6, 16, 16);
    // Over a field wider than the clipmap (half-extent 63.5), where no
    // triangle folds onto the rim.
    const ClipmapLodGeometry g = lod_geometry(config, true, 8.0f, 128.0f);
    const std::uint32_t V = g.variant_count;
    ASSERT_EQ(V, 6u);
    // More records than the 4096 a 12-bit tile field could tell apart.
    EXPECT_GT(g.tiles.size(), 4096u);
    ASSERT_EQ(g.templates.size(), g.tiles.size() * V);
    std::set<std::uint32_t> ids;
    for (const terrain::clipmap::TileInfo& t : g.tiles) ids.insert(t.tile_id);
    EXPECT_EQ(ids.size(), g.tiles.size());

    for (std::size_t tile = 0; tile < g.variants.size(); ++tile) {
        // The cells of variant 0 (the records' templates of level 0) hold
        // exactly the variant's triangles.
        std::vector<std::array<std::uint32_t, 3>> from_cells;
        for (std::size_t r = 0; r < g.tiles.size(); ++r) {
            if ((g.tiles[r].tile_id >> terrain::clipmap::kTileRecordCellBits) != tile) continue;
            const terrain::clipmap::IndirectDrawTemplate& tpl = g.templates[r * V];
            const auto tris = triangles_of(g.mesh, tpl.first_index, tpl.index_count);
            from_cells.insert(from_cells.end(), tris.begin(), tris.end());
            for (std::uint32_t v = 0; v < V; ++v) {
                const terrain::clipmap::IndirectDrawTemplate& level = g.templates[r * V + v];
                EXPECT_GT(level.index_count, 0u);  // an empty cell draws variant 0's instead
                EXPECT_EQ(level.index_count % 3, 0u);
                EXPECT_EQ(level.tile_id, g.tiles[r].tile_id);
            }
        }
        std::sort(from_cells.begin(), from_cells.end());
        const MeshRun& variant0 = g.variants[tile][0];
        EXPECT_EQ(from_cells, triangles_of(g.mesh, variant0.first_index, variant0.index_count)) << "tile " << tile;
    }
}

// Shadings and distinct vertices of one draw of `count` indices from
// `first` under llvmpipe's vertex cache.
std::pair<std::uint64_t, std::uint64_t> cache_runs_of_draw(const terrain::clipmap::ClipmapMesh& mesh, std::uint32_t first,
                                                           std::uint32_t count) {
    const auto draw = std::span(mesh.indices).subspan(first, count);
    const std::set<std::uint32_t> used(draw.begin(), draw.end());
    return {qv::testing::simulated_vertex_shader_runs(draw), used.size()};
}

// The finest camera configuration, off centre as the bench views it: the
// direct draw, every draw of a whole cache segment or more (variants
// rebuilt at coarser resolutions, culling cells) and all draws together
// shade each vertex they draw at most 1.3 times (row after row the rings
// shade each about twice, the centre block six times). The smallest
// culling cells, a few skirt triangles, may lose a vertex to its skirt's
// slot.
TEST(ClipmapLodVariantTest, EveryDrawShadesItsVerticesAboutOnceInTheVertexCache) {
    const auto config = config_of(4, 256, 256);
    for (const bool cells : {false, true}) {
        auto mesh = flat_base_mesh(config, {0.0f, -0.5f}, 1.0f);
        ASSERT_TRUE(mesh.ok()) << mesh.error().message();
        auto lod = build_clipmap_lod_geometry(std::move(*mesh), {.config = config,
                                                                 .terrain_extent = 1.0f,
                                                                 .placement_span = 1.0f,
                                                                 .render_center = {0.0f, -0.5f},
                                                                 .culling_cells = cells});
        ASSERT_TRUE(lod.ok()) << lod.error().message();
        const auto [direct_runs, direct_used] = cache_runs_of_draw(lod->mesh, 0, lod->base_index_count);
        EXPECT_LE(double(direct_runs) / double(direct_used), 1.3) << cells;
        std::uint64_t runs = 0, used = 0;
        for (const terrain::clipmap::IndirectDrawTemplate& draw : lod->templates) {
            const auto [draw_runs, draw_used] = cache_runs_of_draw(lod->mesh, draw.first_index, draw.index_count);
            if (draw.index_count >= qv::testing::kVertexCacheSegmentIndices) {
                EXPECT_LE(double(draw_runs) / double(draw_used), 1.3) << cells << " " << draw.first_index;
            }
            runs += draw_runs;
            used += draw_used;
        }
        std::printf("culling cells %d: %.3f shadings per vertex, the direct draw %.3f\n", int(cells),
                    double(runs) / double(used), double(direct_runs) / double(direct_used));
        EXPECT_LE(double(runs) / double(used), 1.3) << cells;
    }
}

TEST(ClipmapGeometryRecordsTest, SettingsShapeTheSelectionConfiguration) {
    terrain::params::TerrainParams p;
    p.camera_mode = "clipmap:3:32:16";
    p.size_px = {200, 100};
    p.terrain_span = 0.5f;  // acts as 1
    p.fov_y_deg = 90.0f;
    const auto config = *terrain::frame_compiler::clipmap_camera_config(p.camera_mode);
    auto key = flat_clipmap_geometry_key(p, config, unstreamed_ring_readiness(config.ring_count, std::nullopt),
                                         {0.0f, 0.0f}, 1);
    auto g = build_clipmap_geometry_records(p, config, key, {}, 0, 0);
    ASSERT_TRUE(g.ok()) << g.error().message();
    EXPECT_EQ(g->variant_count, 3u);
    EXPECT_EQ(g->selection.max_lod, 2u);
    EXPECT_EQ(g->selection.viewport_width, 200u);
    EXPECT_EQ(g->selection.viewport_height, 100u);
    EXPECT_EQ(g->selection.terrain_span, 1.0f);
    EXPECT_EQ(g->selection.tile_size, 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(g->selection.fov_y, 3.14159265f / 2.0f);
    EXPECT_EQ(g->selection.pixel_error_budget, 2.0f);
    EXPECT_EQ(g->templates.size(), g->tiles.size() * 3);
}

}  // namespace
}  // namespace qv::terrain::renderer

namespace qv::terrain::renderer {
namespace {

struct SeamCase {
    terrain::clipmap::ClipmapMesh mesh;
    std::vector<terrain::clipmap::RingRange> levels;
};

SeamCase seam_case(std::uint32_t rings) {
    auto mesh = flat_base_mesh(config_of(rings, 8, 8), {0.0f, 0.0f}, 8.0f);
    EXPECT_TRUE(mesh.ok());
    SeamCase c{std::move(*mesh), {}};
    c.levels.push_back(c.mesh.center);
    c.levels.insert(c.levels.end(), c.mesh.rings.begin(), c.mesh.rings.end());
    return c;
}

TEST(ClipmapSeamAnalysisTest, FlatGroundHasClosedSeams) {
    SeamCase c = seam_case(3);
    const std::vector<float> flat(16, 0.5f);
    const auto a = analyze_depth_discontinuities(c.mesh.vertices, {}, c.levels, flat, 4, 4, 2.0f, 8.0f, 0.001f);
    EXPECT_TRUE(a.seams_valid);
    EXPECT_EQ(a.crack_count, 0u);
    EXPECT_EQ(a.t_junction_count, 0u);
    EXPECT_GT(a.boundary_vertex_count, 0u);
    EXPECT_GT(a.depth_sample_count, 0u);
    EXPECT_EQ(a.max_gap, 0.0f);
    EXPECT_EQ(a.avg_gap, 0.0f);
}

TEST(ClipmapSeamAnalysisTest, CurvedGroundOpensTJunctionsAndAGapIsACrack) {
    // Vertices left where they are (no morph targets).
    SeamCase c = seam_case(2);
    // A bowl: the finer level's midpoints stand off the coarser edge's chords.
    std::vector<float> bowl(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) bowl[y * 64 + x] = float((x - 31.5) * (x - 31.5) + (y - 31.5) * (y - 31.5)) / 500.0f;
    const auto curved = analyze_depth_discontinuities(c.mesh.vertices, {}, c.levels, bowl, 64, 64, 1.0f, 8.0f, 0.001f);
    EXPECT_GT(curved.max_gap, 0.001f);
    EXPECT_GT(curved.crack_count, 0u);
    EXPECT_FALSE(curved.seams_valid);
    EXPECT_EQ(curved.avg_gap, 0.0f);  // the levels still touch

    // A height field of one row is not sampled: every height reads 0.
    const auto unsampled = analyze_depth_discontinuities(c.mesh.vertices, {}, c.levels, std::vector<float>(64, 1.0f),
                                                         64, 1, 1.0f, 8.0f, 0.001f);
    EXPECT_TRUE(unsampled.seams_valid);

    // Pushing the first ring outwards leaves a gap around the centre block.
    const terrain::clipmap::RingRange ring = c.mesh.rings[0];
    for (std::uint32_t v = ring.first_vertex; v < ring.first_vertex + ring.vertex_count; ++v) {
        auto& p = c.mesh.vertices[v].position;
        p[0] *= 1.5f;
        p[1] *= 1.5f;
    }
    const auto gapped = analyze_depth_discontinuities(c.mesh.vertices, {}, c.levels, {}, 0, 0, 1.0f, 8.0f, 0.001f);
    EXPECT_FALSE(gapped.seams_valid);
    EXPECT_GT(gapped.avg_gap, 0.1f);
    EXPECT_GE(gapped.crack_count, 4u);  // all four edges of the centre block
}

// Heights 0 to 10 with relief at several scales over a 33 x 33 grid.
std::vector<float> rough_heights() {
    std::vector<float> h(33 * 33);
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x)
            h[y * 33 + x] = 5.0f + 3.0f * std::sin(0.7f * x) * std::cos(0.45f * y) + 1.5f * std::sin(2.3f * x + 1.1f * y);
    return h;
}

terrain::params::TerrainParams relief_params(const char* mode) {
    terrain::params::TerrainParams p;
    p.camera_mode = mode;
    p.terrain_span = 8.0f;
    p.z_scale = 2.0f;
    p.decoded.clamp.height_range = {0.0f, 10.0f};
    return p;
}

Result<ClipmapGeometry> records_over(const terrain::params::TerrainParams& p, const std::vector<float>& heights) {
    const auto config = *terrain::frame_compiler::clipmap_camera_config(p.camera_mode);
    auto key = flat_clipmap_geometry_key(p, config, unstreamed_ring_readiness(config.ring_count, std::nullopt),
                                         {0.0f, 0.0f}, 7);
    return build_clipmap_geometry_records(p, config, key, heights, 33, 33);
}

TEST(ClipmapSeamAnalysisTest, RealReliefClosesEverySeamOfARebuild) {
    for (const char* mode : {"clipmap:3:8:8", "clipmap:4:4:4", "clipmap:2:16:8"}) {
        auto g = records_over(relief_params(mode), rough_heights());
        ASSERT_TRUE(g.ok()) << g.error().message();
        const terrain::clipmap::SeamAnalysis a = terrain::clipmap::latest_seam_analysis();
        EXPECT_EQ(a.crack_count, 0u) << mode;
        EXPECT_TRUE(a.seams_valid) << mode;
        EXPECT_GT(a.depth_sample_count, 0u) << mode;
    }
}

TEST(ClipmapMorphTargetTest, FullyMorphedEdgesNameTheCoarserRingsVertices) {
    auto g = records_over(relief_params("clipmap:3:8:8"), rough_heights());
    ASSERT_TRUE(g.ok()) << g.error().message();
    ASSERT_EQ(g->morph_targets.size(), g->mesh.vertices.size());
    const terrain::clipmap::ClipmapMesh& mesh = g->mesh;
    std::vector<terrain::clipmap::RingRange> levels{mesh.center};
    levels.insert(levels.end(), mesh.rings.begin(), mesh.rings.end());
    std::size_t checked = 0;
    for (std::size_t level = 0; level + 1 < levels.size(); ++level) {
        std::set<std::pair<float, float>> coarser;
        const terrain::clipmap::RingRange& next = levels[level + 1];
        for (std::uint32_t i = next.first_vertex; i < next.first_vertex + next.vertex_count; ++i)
            coarser.insert({mesh.vertices[i].position[0], mesh.vertices[i].position[1]});
        const terrain::clipmap::RingRange& run = levels[level];
        for (std::uint32_t i = run.first_vertex; i < run.first_vertex + run.vertex_count; ++i) {
            // The outer edge: fully morphed, ring vertices and skirts alike
            // (a skirt takes the target of the ring vertex it hangs from).
            const terrain::clipmap::ClipmapVertex& v = mesh.vertices[i];
            const bool skirt = v.morph_data[0] < 0.0f;
            if (!skirt && v.morph_data[0] != 1.0f) continue;
            const terrain::clipmap::MorphTarget& t = g->morph_targets[i];
            if (skirt && t == terrain::clipmap::fixed_morph_target({v.position[0], v.position[1]})) continue;
            EXPECT_TRUE(coarser.contains({t.low[0], t.low[1]})) << "level " << level << " vertex " << i;
            EXPECT_TRUE(coarser.contains({t.high[0], t.high[1]})) << "level " << level << " vertex " << i;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100u);
}

TEST(ClipmapSkirtDepthTest, SkirtsHangAsDeepAsTheReliefsStepsAndAFlatWorldKeepsTheConfiguredDepth) {
    const auto p = relief_params("clipmap:3:8:8");
    auto flat = records_over(p, std::vector<float>(33 * 33, 4.0f));
    ASSERT_TRUE(flat.ok()) << flat.error().message();
    std::size_t skirts = 0;
    for (const terrain::clipmap::ClipmapVertex& v : flat->mesh.vertices) {
        if (!(v.morph_data[0] < 0.0f)) continue;
        EXPECT_EQ(v.morph_data[0], -0.008f);  // ring_resolution / 1000
        ++skirts;
    }
    EXPECT_GT(skirts, 0u);
    EXPECT_EQ(flat->skirt_allowance, 0.008f);

    // Morphed levels meet exactly: their skirts need little more than the
    // configured depth. Without morphing (range 0) the finer edge's
    // midpoints stand off the coarser edge over rough ground, and the skirts
    // there hang as deep as those steps.
    for (const auto& [mode, at_least, at_most] : {std::tuple{"clipmap:3:8:8", 0.008f, 0.01f},
                                                  std::tuple{"clipmap:3:8:8:10:0", 0.05f, 10.0f}}) {
        auto rough = records_over(relief_params(mode), rough_heights());
        ASSERT_TRUE(rough.ok()) << rough.error().message();
        float deepest = 0.0f;
        for (const terrain::clipmap::ClipmapVertex& v : rough->mesh.vertices)
            if (v.morph_data[0] < 0.0f) {
                EXPECT_GE(-v.morph_data[0], 0.008f) << mode;
                deepest = std::max(deepest, -v.morph_data[0]);
            }
        EXPECT_GE(deepest, at_least) << mode;
        EXPECT_LE(deepest, at_most) << mode;
        EXPECT_EQ(rough->skirt_allowance, deepest) << mode;
    }
}

TEST(ClipmapSeamAnalysisTest, OneLevelMeasuresNothingAndARebuildPublishes) {
    SeamCase c = seam_case(0);
    const auto alone = analyze_depth_discontinuities(c.mesh.vertices, {}, c.levels, {}, 0, 0, 1.0f, 8.0f, 0.001f);
    EXPECT_TRUE(alone.seams_valid);
    EXPECT_EQ(alone.crack_count, 0u);
    EXPECT_EQ(alone.boundary_vertex_count, 0u);

    terrain::params::TerrainParams p;
    p.camera_mode = "clipmap:2:8:8";
    const auto config = *terrain::frame_compiler::clipmap_camera_config(p.camera_mode);
    auto key = flat_clipmap_geometry_key(p, config, unstreamed_ring_readiness(2, std::nullopt), {0.0f, 0.0f}, 1);
    const std::vector<float> flat(9, 0.25f);
    ASSERT_TRUE(build_clipmap_geometry_records(p, config, key, flat, 3, 3).ok());
    const terrain::clipmap::SeamAnalysis published = terrain::clipmap::latest_seam_analysis();
    EXPECT_TRUE(published.seams_valid);
    EXPECT_GT(published.boundary_vertex_count, 0u);
    EXPECT_GT(published.depth_sample_count, 0u);
}

}  // namespace
}  // namespace qv::terrain::renderer

namespace qv::terrain::renderer {
namespace {

// A planetary level around the point under an anchor 1 km above the
// equator at longitude 10 degrees, as the streaming runtime makes one.
struct GlobeLevelFixture {
    static constexpr double kRadius = 6371000.0;
    terrain::globe::GlobeFrame frame;
    terrain::clipmap::ClipmapLevel level;

    static foundation::math::DVec3 on_equator(double lon_deg, double r) {
        const double lon = lon_deg * 3.14159265358979323846 / 180.0;
        return {r * std::cos(lon), r * std::sin(lon), 0.0};
    }
    static foundation::math::DMat4 tangent_at(double lon_deg) {
        const double lon = lon_deg * 3.14159265358979323846 / 180.0;
        foundation::math::DMat4 m{};
        const foundation::math::DVec3 east{-std::sin(lon), std::cos(lon), 0.0}, north{0.0, 0.0, 1.0},
            up{std::cos(lon), std::sin(lon), 0.0};
        for (int r = 0; r < 3; ++r) {
            m.at(r, 0) = east[r];
            m.at(r, 1) = north[r];
            m.at(r, 2) = up[r];
        }
        m.at(3, 3) = 1.0;
        return m;
    }
    explicit GlobeLevelFixture(const terrain::clipmap::ClipmapConfig& config, float extent = 2.0e5f)
        : frame(*terrain::globe::GlobeFrame::globe(on_equator(10.0, kRadius + 1000.0), kRadius)),
          level(terrain::clipmap::ClipmapLevel::globe(config, tangent_at(10.0), frame, on_equator(10.0, kRadius), extent,
                                             extent / (8.0f * static_cast<float>(config.center_resolution)))) {}
};

terrain::params::TerrainParams globe_params() {
    terrain::params::TerrainParams params;
    params.camera_mode = "clipmap:zup";
    params.size_px = {64, 64};
    params.z_scale = 800.0f;
    params.decoded.clamp.height_range = {0.0f, 1.0f};
    return params;
}

TEST(GlobeClipmapGeometryTest, EveryVariantLiesOnTheSphereAndRecordsBoundItOnThePlanet) {
    terrain::clipmap::ClipmapConfig config = config_of(2, 16, 16);
    config.skirt_depth = 10.0f;
    GlobeLevelFixture fixture(config);
    ClipmapGeometryKey key;
    key.config = config;
    key.ring_readiness = {3, 3};
    key.terrain_span = 1.0f;
    auto built = build_globe_clipmap_geometry_records(globe_params(), fixture.level, key, {}, 0, 0);
    ASSERT_TRUE(built.ok()) << built.error().message();
    ASSERT_NE(fixture.level.mesh(), nullptr);  // generated and kept in the level
    const ClipmapGeometry& geometry = *built;
    ASSERT_TRUE(geometry.globe_frame.has_value());
    EXPECT_EQ(geometry.variant_count, 2u);
    EXPECT_EQ(geometry.tiles.size(), 3u);  // centre block and two rings, no culling cells
    EXPECT_EQ(geometry.templates.size(), 6u);
    const terrain::globe::GlobeFrame& frame = fixture.frame;
    for (const terrain::clipmap::ClipmapVertex& v : geometry.mesh.vertices) {
        ASSERT_LT(v.morph_data[1], 0.0f);  // every vertex, variants too, is planetary
        if (v.morph_data[0] < 0.0f) continue;
        foundation::math::DVec3 p = frame.anchor;
        for (int k = 0; k < 3; ++k)
            p[k] += v.position[0] * frame.world_to_local.at(0, k) + v.position[1] * frame.world_to_local.at(1, k) +
                    v.position[2] * frame.world_to_local.at(2, k);
        ASSERT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), GlobeLevelFixture::kRadius, 2.0);
    }
    // Heights: the z extremes widened by the scaled clamp range (0 .. 800).
    for (const terrain::clipmap::TileInfo& tile : geometry.tiles) {
        EXPECT_GT(tile.angular_radius, 0.0f);
        EXPECT_LT(tile.angular_radius, 0.05f);
        EXPECT_LT(tile.height_min, tile.height_max);
        EXPECT_NEAR(tile.camera_relative_center[2], (tile.height_min + tile.height_max) / 2.0f, 1.0f);
    }
    // The morph targets leave planetary vertices where they are.
    ASSERT_EQ(geometry.morph_targets.size(), geometry.mesh.vertices.size());
    EXPECT_EQ(geometry.morph_targets[0], terrain::clipmap::unmoved_morph_target(geometry.mesh.vertices[0]));
}

TEST(GlobeClipmapGeometryTest, DeepVariantsOverflowTheLatticeAndACentredAnchorHasNoBounds) {
    // 17 rings: ring 16's variant 15 sits at lattice level 31.
    terrain::clipmap::ClipmapConfig config = config_of(17, 4, 4);
    GlobeLevelFixture fixture(config, 64.0f);
    ClipmapGeometryKey key;
    key.config = config;
    key.ring_readiness.assign(17, 3);
    auto built = build_globe_clipmap_geometry_records(globe_params(), fixture.level, key, {}, 0, 0);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().message(), "clipmap LOD variant generation failed: clipmap LOD variant lattice scale overflow");

    auto bounds = globe_record_bounds({0.0, 0.0, 0.0}, {-1.0f, -1.0f}, {1.0f, 1.0f}, {0.0f, 1.0f});
    ASSERT_FALSE(bounds.ok());
    EXPECT_EQ(bounds.error().message(), "globe tile visibility bounds failed: ECEF position magnitude is out of range");
    // A box 2 km across at the surface spans about 1 km / R either side.
    auto box = globe_record_bounds({6371000.0, 0.0, 0.0}, {-1000.0f, -1000.0f}, {1000.0f, 1000.0f}, {0.0f, 0.0f});
    ASSERT_TRUE(box.ok());
    EXPECT_NEAR(box->angular_radius, std::sqrt(2.0) * 1000.0 / 6371000.0, 1e-6);
}

}  // namespace
}  // namespace qv::terrain::renderer

namespace qv::terrain::renderer {
namespace {

// The clipmap geometry a frame uploads, pinned byte for byte: vertices,
// indices, morph targets, tile records, draw templates and the published
// seam statistics of a few views (rough and steep relief, an off-centre
// clipmap, streamed heights on their own lattice, culling cells). The
// digests were taken from the geometry as first built; a faster build
// must give the very same bytes.

struct PinnedFnv {
    std::uint64_t h = 1469598103934665603ull;
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    template <typename T>
    void all(const std::vector<T>& values) {
        const std::uint64_t n = values.size();
        bytes(&n, sizeof n);
        bytes(values.data(), values.size() * sizeof(T));
    }
};

// Heights a side of `n` samples: rolling relief, or a ridge that climbs
// half the span within a few samples.
std::vector<float> pinned_relief(std::uint32_t w, std::uint32_t h, bool steep) {
    std::vector<float> out(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const float fx = static_cast<float>(x) / static_cast<float>(w - 1);
            const float fy = static_cast<float>(y) / static_cast<float>(h - 1);
            out[std::size_t{y} * w + x] =
                steep ? 40.0f / (1.0f + std::exp(-(fx - 0.5f - 0.1f * fy) * 120.0f)) + 2.0f * std::sin(9.0f * fy)
                      : 5.0f + 3.0f * std::sin(11.0f * fx) * std::cos(7.0f * fy) + std::sin(23.0f * fx + 5.0f * fy);
        }
    return out;
}

struct PinnedGeometryCase {
    const char* name;
    const char* mode;
    std::uint32_t width;
    std::uint32_t height;
    bool steep;
    std::array<float, 2> center;
    std::uint32_t streamed_lattice;
    bool two_phase;
    std::uint64_t digest;
};

std::uint64_t pinned_geometry_digest(const PinnedGeometryCase& c) {
    terrain::params::TerrainParams p;
    p.camera_mode = c.mode;
    p.terrain_span = 8.0f;
    p.z_scale = 0.5f;
    p.size_px = {320, 180};
    p.decoded.clamp.height_range = {0.0f, 45.0f};
    if (c.two_phase) p.culling = "hzb_two_phase";
    const auto config = *terrain::frame_compiler::clipmap_camera_config(p.camera_mode);
    auto key = flat_clipmap_geometry_key(p, config, unstreamed_ring_readiness(config.ring_count, std::nullopt),
                                         c.center, 11);
    const std::vector<float> heights = pinned_relief(c.width, c.height, c.steep);
    auto g = build_clipmap_geometry_records(p, config, key, heights, c.width, c.height, c.streamed_lattice);
    EXPECT_TRUE(g.ok()) << c.name << ": " << (g.ok() ? "" : g.error().message());
    if (!g.ok()) return 0;
    PinnedFnv f;
    f.all(g->mesh.vertices);
    f.all(g->mesh.indices);
    f.all(g->morph_targets);
    f.all(g->tiles);
    f.all(g->templates);
    f.bytes(&g->base_index_count, sizeof g->base_index_count);
    f.bytes(&g->variant_count, sizeof g->variant_count);
    f.bytes(&g->skirt_allowance, sizeof g->skirt_allowance);
    const terrain::clipmap::SeamAnalysis s = terrain::clipmap::latest_seam_analysis();
    const std::array<std::uint32_t, 4> counts{s.boundary_vertex_count, s.depth_sample_count, s.t_junction_count,
                                              s.crack_count};
    f.bytes(counts.data(), sizeof counts);
    f.bytes(&s.max_gap, sizeof s.max_gap);
    f.bytes(&s.avg_gap, sizeof s.avg_gap);
    const std::uint8_t valid = s.seams_valid ? 1 : 0;
    f.bytes(&valid, 1);
    return f.h;
}

void PrintTo(const PinnedGeometryCase& c, std::ostream* os) { *os << c.name; }

class ClipmapGeometryBytesTest : public ::testing::TestWithParam<PinnedGeometryCase> {};

TEST_P(ClipmapGeometryBytesTest, BuildsTheSameBytesAsEver) {
    const PinnedGeometryCase& c = GetParam();
    const std::uint64_t digest = pinned_geometry_digest(c);
    EXPECT_EQ(digest, c.digest) << c.name << std::hex << " digest 0x" << digest;
    // Built twice the same way, the bytes agree (no state leaks between builds).
    EXPECT_EQ(pinned_geometry_digest(c), digest) << c.name;
#ifdef __linux__
    // On one core every loop of the build runs on the calling thread alone:
    // the same bytes whatever the thread count.
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const std::uint64_t on_one_core = pinned_geometry_digest(c);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(on_one_core, digest) << c.name;
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Views, ClipmapGeometryBytesTest,
    ::testing::Values(
        PinnedGeometryCase{"rough", "clipmap:4:32:32", 97, 97, false, {0.0f, 0.0f}, 0, false, 0x889e4eada77b994full},
        PinnedGeometryCase{"steep_off_centre", "clipmap:3:32:16", 129, 65, true, {1.3f, -0.7f}, 0, false, 0x7bf219b93f4d4550ull},
        PinnedGeometryCase{"streamed", "clipmap:4:32:32", 97, 97, true, {0.4f, 0.9f}, 65, false, 0xb058c056f87b2444ull},
        PinnedGeometryCase{"culling_cells", "clipmap:3:16:16", 65, 65, false, {-2.5f, 0.0f}, 0, true, 0x7cdf04fd861c0031ull},
        PinnedGeometryCase{"streamed_fine", "clipmap:4:64:64", 257, 257, true, {0.6f, -0.3f}, 257, false, 0xb4d9bf7e61cc958full},
        PinnedGeometryCase{"past_the_rim", "clipmap:5:16:16", 33, 33, true, {3.5f, 3.5f}, 33, false, 0xed6a66af38e9251full}),
    [](const ::testing::TestParamInfo<PinnedGeometryCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::terrain::renderer
