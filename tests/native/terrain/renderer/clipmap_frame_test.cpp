// Clipmap camera modes on a real device: the clipmap draws the same terrain
// as the full-resolution mesh, and its rings meet without cracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/degradation.hpp"
#include "formats/files/png_writer.hpp"
#include "support/gpu_fixture.hpp"
#include "terrain/clipmap/lod_records.hpp"
#include "terrain_frame_render.hpp"
#include "terrain/params/projection.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "gpu/webgpu/sync.hpp"
#include "terrain/renderer/passes/forward/lod_selection_pass.hpp"
#include "terrain/params/terrain_camera.hpp"
#include "terrain/frame_compiler/camera_mode.hpp"
#include "terrain/renderer/inputs/clipmap/base_mesh.hpp"
#include "terrain/renderer/inputs/clipmap/lod_readback.hpp"
#include "terrain/renderer/inputs/clipmap/lod_selection.hpp"
#include "terrain/renderer/inputs/geometry.hpp"
#include "terrain/renderer/inputs/visibility_oracle/oracle_build.hpp"
#include "terrain/renderer/inputs/visibility_oracle/oracle_refresh.hpp"
#include "terrain/renderer/scene/scene_resources.hpp"
#include "terrain/renderer/visibility_pick.hpp"

namespace qv::terrain::renderer {
namespace {

using testing::FrameBench;

class ClipmapFrameTest : public ::testing::TestWithParam<gpu::Backend> {
protected:
    FrameBench* bench() { return testing::frame_bench(GetParam()); }
};

#define CLIPMAP_BENCH_OR_SKIP(name)                                                               \
    FrameBench* name = bench();                                                                   \
    if (!name) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here"

TEST_P(ClipmapFrameTest, ClipmapDrawsTheSameHillAsTheMesh) {
    CLIPMAP_BENCH_OR_SKIP(b);
    const std::uint32_t n = 64, w = 96, h = 72;
    const auto heights = testing::terrain_hill_heights(n);
    auto params = testing::terrain_hill_params(w, h);
    auto mesh = testing::render_terrain_frame_rgba(*b, params, heights, n);
    ASSERT_TRUE(mesh.ok()) << mesh.error().full_text();
    params.camera_mode = "clipmap:zup";
    clear_degradations();
    auto clip = testing::render_terrain_frame_rgba(*b, params, heights, n);
    ASSERT_TRUE(clip.ok()) << clip.error().full_text();
    // The clipmap pipelines (and the visibility pipelines made with them)
    // were made without validation errors.
    for (const Degradation& d : degradations_snapshot()) EXPECT_NE(d.kind, "validation_error") << d.name;
    ASSERT_TRUE(std::holds_alternative<ClipmapGeometry>(*b->scene->geometry_provider));
    testing::save_terrain_test_png("clipmap_hill_mesh.png", mesh->rgba, w, h);
    testing::save_terrain_test_png("clipmap_hill_clipmap.png", clip->rgba, w, h);

    double sum = 0.0;
    for (std::size_t i = 0; i < mesh->rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c) sum += std::abs(int(mesh->rgba[i + c]) - int(clip->rgba[i + c]));
    const double mad = sum / (double(w) * h * 3.0);
    RecordProperty("mean_abs_difference", std::to_string(mad));
    std::printf("mean absolute difference mesh vs clipmap: %.3f\n", mad);
    EXPECT_LT(mad, 1.0);  // measured 0.002 on lavapipe
    // The same hill pixel by pixel: a piece of the hill drawn wrong or left
    // out would hide in the mean but not here (lavapipe differs by at most 2).
    std::size_t off_pixels = 0;
    for (std::size_t i = 0; i < mesh->rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(mesh->rgba[i + c]) - int(clip->rgba[i + c])) > 8) {
                ++off_pixels;
                break;
            }
    EXPECT_EQ(off_pixels, 0u);
}

// The clipmap's index list with the triangles of every run in `runs` put
// back in rows of cells, as the generators list them: the grid triangles
// (no corner a skirt's) by their lowest, then leftmost, corner, those of
// one cell in their order, into the places grid triangles take; the
// skirts' stay where they are.
std::vector<std::uint32_t> rows_of_cells(const terrain::clipmap::ClipmapMesh& mesh, const std::set<std::pair<std::uint32_t, std::uint32_t>>& runs) {
    std::vector<std::uint32_t> indices = mesh.indices;
    for (const auto& [first, count] : runs) {
        std::vector<std::size_t> places;
        for (std::size_t t = first; t + 3 <= std::size_t{first} + count; t += 3)
            if (std::all_of(&mesh.indices[t], &mesh.indices[t] + 3,
                            [&](std::uint32_t v) { return mesh.vertices[v].morph_data[0] >= 0.0f; }))
                places.push_back(t);
        const auto lowest = [&](std::size_t t) {
            std::pair<float, float> corner{INFINITY, INFINITY};
            for (int k = 0; k < 3; ++k) {
                const auto& p = mesh.vertices[mesh.indices[t + k]].position;
                corner = {std::min(corner.first, p[1]), std::min(corner.second, p[0])};
            }
            return corner;
        };
        std::vector<std::size_t> sorted = places;
        std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) { return lowest(a) < lowest(b); });
        for (std::size_t k = 0; k < places.size(); ++k)
            std::copy_n(&mesh.indices[sorted[k]], 3, &indices[places[k]]);
    }
    return indices;
}

// The clipmap's lists are laid out for the vertex cache: its triangles
// drawn in bands, its vertices numbered by first use. The frame they draw
// equals, byte for byte, the frame its triangles draw in rows of cells (as
// the generators list them and as the lists were drawn before), the
// vertices keeping their numbers: the pictures depend on the vertex
// records and the order of the triangles, not on the numbers. A list
// emptied of triangles draws no terrain, so the frames do draw the lists
// swapped in.
TEST_P(ClipmapFrameTest, TheCacheOrderDrawsTheFrameTheRowsOfCellsDraw) {
    CLIPMAP_BENCH_OR_SKIP(b);
    const std::uint32_t n = 64, w = 96, h = 72;
    const auto heights = testing::terrain_hill_heights(n);
    auto params = testing::terrain_hill_params(w, h);
    params.camera_mode = "clipmap:4:32:32:zup";
    auto banded = testing::render_terrain_frame_rgba(*b, params, heights, n);
    ASSERT_TRUE(banded.ok()) << banded.error().full_text();
    auto* clipmap = std::get_if<ClipmapGeometry>(&*b->scene->geometry_provider);
    ASSERT_NE(clipmap, nullptr);
    const std::vector<std::uint32_t> kept_indices = clipmap->mesh.indices;
    const SharedBuffer kept_buffer = clipmap->index_buffer;

    std::set<std::pair<std::uint32_t, std::uint32_t>> runs{{clipmap->mesh.center.first_index, clipmap->mesh.center.index_count}};
    for (const terrain::clipmap::RingRange& ring : clipmap->mesh.rings) runs.insert({ring.first_index, ring.index_count});
    for (const terrain::clipmap::IndirectDrawTemplate& draw : clipmap->templates) runs.insert({draw.first_index, draw.index_count});
    const auto draw_with = [&](std::vector<std::uint32_t> indices) {
        auto buffer = buffer_with(b->scene->device(), "terrain.clipmap.index_buffer",
                                  gpu::bytes_of(std::span<const std::uint32_t>(indices)),
                                  WGPUBufferUsage_Index | WGPUBufferUsage_CopySrc);
        EXPECT_TRUE(buffer.ok());
        if (buffer) clipmap->index_buffer = std::move(*buffer);
        clipmap->mesh.indices = std::move(indices);
        return testing::render_terrain_frame_rgba(*b, params, heights, n);
    };
    const std::vector<std::uint32_t> rows = rows_of_cells(clipmap->mesh, runs);
    EXPECT_NE(rows, kept_indices);
    auto in_rows = draw_with(rows);
    auto emptied = draw_with(std::vector<std::uint32_t>(kept_indices.size(), 0));
    // The scene is shared: the next frame with these settings keeps its geometry.
    clipmap->mesh.indices = kept_indices;
    clipmap->index_buffer = kept_buffer;
    ASSERT_TRUE(in_rows.ok()) << in_rows.error().full_text();
    ASSERT_TRUE(emptied.ok()) << emptied.error().full_text();
    testing::save_terrain_test_png("clipmap_cache_order_banded.png", banded->rgba, w, h);
    testing::save_terrain_test_png("clipmap_cache_order_rows.png", in_rows->rgba, w, h);

    EXPECT_TRUE(in_rows->rgba == banded->rgba);
    std::size_t terrain = 0, still_terrain = 0;
    for (std::size_t i = 0; i < banded->rgba.size(); i += 4) {
        if (testing::is_terrain_clear_colour(&banded->rgba[i])) continue;
        ++terrain;
        if (!testing::is_terrain_clear_colour(&emptied->rgba[i])) ++still_terrain;
    }
    EXPECT_GT(terrain, std::size_t(w) * h / 4);
    EXPECT_EQ(still_terrain, 0u);
}

// The image of the terrain square's corners at raw height `raw`, in
// counter-clockwise order on screen.
std::array<std::array<double, 2>, 4> projected_terrain_corners(const terrain::params::TerrainParams& params, double raw) {
    const auto matrices = terrain::params::projection_matrices(params);
    const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::array<std::array<double, 2>, 4> corners{};
    for (int i = 0; i < 4; ++i) {
        const auto p = terrain::params::project_point(params, {uv[i][0], uv[i][1], raw, 0.0}, matrices);
        EXPECT_TRUE(p.has_value());
        if (p) corners[i] = {p->x, p->y};
    }
    return corners;
}

// Signed distance in pixels of (x, y) inside the convex quad (negative outside).
double inside_distance(const std::array<std::array<double, 2>, 4>& q, double x, double y) {
    double area = 0.0;
    for (int i = 0; i < 4; ++i) area += q[i][0] * q[(i + 1) % 4][1] - q[(i + 1) % 4][0] * q[i][1];
    const double sign = area > 0.0 ? 1.0 : -1.0;
    double distance = 1e9;
    for (int i = 0; i < 4; ++i) {
        const auto& a = q[i];
        const auto& b = q[(i + 1) % 4];
        const double ex = b[0] - a[0], ey = b[1] - a[1];
        const double cross = ex * (y - a[1]) - ey * (x - a[0]);
        distance = std::min(distance, sign * cross / std::hypot(ex, ey));
    }
    return distance;
}

// Pixels more than 1.5 px inside and outside the projected quad, and of
// those the clear ones inside (holes) and the drawn ones outside (spill).
struct QuadCoverage {
    std::size_t inside = 0, holes = 0, outside = 0, spill = 0;
};
QuadCoverage quad_coverage(const std::array<std::array<double, 2>, 4>& quad, const std::vector<std::uint8_t>& rgba,
                           std::uint32_t w, std::uint32_t h) {
    QuadCoverage c;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const double d = inside_distance(quad, x + 0.5, y + 0.5);
            const bool clear = testing::is_terrain_clear_colour(&rgba[(std::size_t(y) * w + x) * 4]);
            if (d > 1.5) {
                ++c.inside;
                if (clear) ++c.holes;
            } else if (d < -1.5) {
                ++c.outside;
                if (!clear) ++c.spill;
            }
        }
    }
    return c;
}

// A flat plane and the hill (whose rim is at height 0) seen from high
// above, drawn as the mesh and through rings of several configurations:
// every pixel more than 1.5 px inside the projected terrain square shows
// terrain (a crack between rings would show the clear colour), and every
// pixel more than 1.5 px outside shows the clear colour (the rings reaching
// past the height field draw nothing there, skirts included).
TEST_P(ClipmapFrameTest, TerrainFromAboveHasNoCracksAndEndsAtTheTerrainEdge) {
    CLIPMAP_BENCH_OR_SKIP(b);
    const std::uint32_t n = 32, w = 120, h = 100;
    struct Field {
        const char* name;
        std::vector<float> heights;
        double rim;  // raw height along the terrain's edge
    };
    const Field fields[] = {{"plane", std::vector<float>(std::size_t(n) * n, 0.5f), 0.5},
                            {"hill", testing::terrain_hill_heights(n), 0.0}};
    const char* modes[] = {"mesh:zup", "clipmap:zup", "clipmap:6:8:16:zup", "clipmap:3:4:4:0:1:zup"};
    for (const Field& field : fields) {
        for (const char* mode : modes) {
            const std::string label = std::string(field.name) + " " + mode;
            auto params = testing::terrain_hill_params(w, h);
            params.camera_mode = mode;
            params.cam_theta_deg = 20.0f;
            params.cam_phi_deg = -70.0f;
            params.cam_radius = 3.4f;
            auto r = testing::render_terrain_frame_rgba(*b, params, field.heights, n);
            ASSERT_TRUE(r.ok()) << r.error().full_text();
            std::string png = std::string("clipmap_above_") + field.name + "_" + mode + ".png";
            for (char& c : png)
                if (c == ':') c = '_';
            testing::save_terrain_test_png(png, r->rgba, w, h);

            const QuadCoverage c = quad_coverage(projected_terrain_corners(params, field.rim), r->rgba, w, h);
            EXPECT_GT(c.inside, std::size_t(w) * h / 4) << label;
            EXPECT_GT(c.outside, std::size_t(w) * h / 10) << label;
            EXPECT_EQ(c.holes, 0u) << label;
            EXPECT_EQ(c.spill, 0u) << label;
        }
    }
}

// A flat field seen from low over one corner, looking out past the edge:
// only the outer rings' boxes reach into the view, so a frame that culls
// draws them alone. It must show terrain exactly where the frame that
// culls nothing does (the field is flat, so every variant draws the same
// surface), terrain inside the projected field, the clear colour outside,
// and its GPU selection must keep exactly the tiles the host selection
// keeps for the same camera.
TEST_P(ClipmapFrameTest, FrustumCullingDrawsTheTerrainTheUnculledFrameDraws) {
    CLIPMAP_BENCH_OR_SKIP(b);
    const std::uint32_t n = 32, w = 96, h = 64;
    const std::vector<float> plane(std::size_t(n) * n, 0.5f);
    auto params = testing::terrain_hill_params(w, h);
    params.camera_mode = "clipmap:zup";
    params.cam_target = {0.95f, 0.95f, 0.0f};
    params.cam_radius = 0.6f;
    params.cam_theta_deg = 60.0f;
    params.cam_phi_deg = 225.0f;

    params.culling = "none";
    auto unculled = testing::render_terrain_frame_rgba(*b, params, plane, n);
    ASSERT_TRUE(unculled.ok()) << unculled.error().full_text();
    // Readbacks of earlier frames would keep this frame's selection from a slot.
    gpu::poll(b->scene->device(), gpu::PollMode::UntilIdle);
    ASSERT_TRUE(drain_completed_lod_selection(*b->scene, std::nullopt).ok());

    params.culling = "frustum";
    clear_degradations();
    auto culled = testing::render_terrain_frame_rgba(*b, params, plane, n);
    ASSERT_TRUE(culled.ok()) << culled.error().full_text();
    // What the device lacks for drawing the selection is recorded, as the
    // device was probed; nothing else about the draw path.
    const IndirectDrawFeatures features =
        IndirectDrawFeatures::from(gpu::optional_features_in(gpu::device_features(b->scene->device())));
    std::vector<DrawPathFallback> recorded;
    for (const Degradation& d : degradations_snapshot())
        if (d.kind == "rendering_fallback") recorded.push_back({d.name, d.consequence});
    EXPECT_EQ(recorded, indirect_draw_fallbacks(features));
    RecordProperty("indirect_draw_features", std::to_string(features.first_instance) +
                                                 std::to_string(features.multi_draw_indirect) +
                                                 std::to_string(features.multi_draw_indirect_count));
    testing::save_terrain_test_png("clipmap_corner_culling_none.png", unculled->rgba, w, h);
    testing::save_terrain_test_png("clipmap_corner_culling_frustum.png", culled->rgba, w, h);

    // The selection this frame drew from. Each frame consumes the
    // selection readbacks that are back once it is submitted, so the
    // selection is read through what keeps it: the same view shaded through
    // the visibility buffer leaves its GPU selection (sorted (tile, level)
    // pairs) beside the CPU oracle's own selection.
    auto* clipmap = std::get_if<ClipmapGeometry>(&*b->scene->geometry_provider);
    ASSERT_NE(clipmap, nullptr);
    ASSERT_TRUE(clipmap->lod_resources);
    params.shading = "visibility";
    auto visibility = testing::render_terrain_frame_rgba(*b, params, plane, n);
    ASSERT_TRUE(visibility.ok()) << visibility.error().full_text();
    ASSERT_TRUE(resolve_pending_cpu_visibility_oracle(*b->scene).ok());
    ASSERT_TRUE(b->scene->visibility_oracle.oracle.has_value());
    const std::string evidence = b->scene->visibility_oracle.oracle->lod_comparison;
    b->scene->visibility_oracle.oracle.reset();
    const terrain::params::TerrainCamera camera = terrain::params::build_camera_matrices(params);
    // Heights 0 to 1 at z_scale 0.6 span +-0.3; skirts hang 0.6 * 0.064 below.
    const LodSelectionResult host = cpu_lod_select(clipmap->tiles, camera.proj * camera.view, clipmap->selection,
                                                   camera.eye[0], camera.eye[1], -0.3f - 0.6f * 0.064f, 0.3f);
    // The eye stands at (0.58, 0.58, 0.3) looking 30 degrees down towards
    // +x+y; the bottom plane of the view (52.5 degrees down) passes above
    // every point of the centre block's box (+-0.125) and ring 1's
    // (+-0.375), which all lie behind the eye; rings 2 and 3 (+-0.875 and
    // wider) reach ahead of it. The outermost ring (half-extents 1.875 to
    // 3.875) lies wholly past the field (half span 1): all its triangles
    // fold onto the rim, so the build keeps none and it gives no record.
    ASSERT_EQ(clipmap->tiles.size(), 4u);
    EXPECT_EQ(clipmap->tiles[1].bounds_max[0], 0.375f);
    EXPECT_EQ(host.culled, 2u);
    std::vector<std::uint32_t> kept;
    for (const terrain::clipmap::TileInfo& t : host.tiles) kept.push_back(t.tile_id);
    EXPECT_EQ(kept, (std::vector<std::uint32_t>{clipmap->tiles[2].tile_id, clipmap->tiles[3].tile_id}));
    // The GPU kept exactly the host's tiles at the host's levels.
    EXPECT_EQ(evidence, lod_comparison_json(host.tiles, host.tiles));

    // Where the field lies on screen, from the host's rasteriser of the
    // height grid: a pixel whose 3 x 3 neighbourhood is all field must show
    // terrain, one whose neighbourhood has none of it the clear colour.
    auto field = terrain::params::project_terrain_depth(
        params, terrain::params::FloatGridView::contiguous(plane, n, n), w, h, std::nullopt);
    ASSERT_TRUE(field.ok()) << field.error().full_text();
    auto covered = [&](int x, int y) { return field->values[std::size_t(y) * w + x] < 1.0f; };
    std::size_t inside = 0, outside = 0, differing = 0;
    for (std::uint32_t y = 1; y + 1 < h; ++y) {
        for (std::uint32_t x = 1; x + 1 < w; ++x) {
            int around = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) around += covered(int(x) + dx, int(y) + dy) ? 1 : 0;
            const std::uint8_t* a = &unculled->rgba[(std::size_t(y) * w + x) * 4];
            const std::uint8_t* c = &culled->rgba[(std::size_t(y) * w + x) * 4];
            if (around == 9) {
                ++inside;
                EXPECT_FALSE(testing::is_terrain_clear_colour(a)) << x << "," << y;
                EXPECT_FALSE(testing::is_terrain_clear_colour(c)) << x << "," << y;
            } else if (around == 0) {
                ++outside;
                EXPECT_TRUE(testing::is_terrain_clear_colour(a)) << x << "," << y;
                EXPECT_TRUE(testing::is_terrain_clear_colour(c)) << x << "," << y;
            }
            for (int i = 0; i < 3; ++i)
                if (std::abs(int(a[i]) - int(c[i])) > 3) {
                    ++differing;
                    break;
                }
        }
    }
    EXPECT_GT(inside, std::size_t(w) * h / 4);
    EXPECT_GT(outside, std::size_t(w) * h / 10);
    EXPECT_EQ(differing, 0u);
}

// The CPU visibility oracle across real frames: a frame nobody reads from
// rasterises no oracle, and the first reader sees the latest frame.
TEST_P(ClipmapFrameTest, VisibilityOracleFramesNobodyReadsBuildNoOracleAndTheReaderSeesTheLatest) {
    CLIPMAP_BENCH_OR_SKIP(b);
    const std::uint32_t n = 64, w = 64, h = 48;
    const auto heights = testing::terrain_hill_heights(n);
    struct Case {
        const char* culling;
        // Without culling the frame leaves its triangles unbuilt; with GPU
        // culling a frame whose selection is not back yet leaves a pending
        // rebuild instead, which its reader builds at once.
        bool always_unbuilt;
    };
    for (const Case c : {Case{"none", true}, Case{"frustum", false}}) {
        auto params = testing::terrain_hill_params(w, h);
        params.camera_mode = "clipmap:2:16:16:zup";
        params.shading = "visibility";
        params.culling = c.culling;
        // The hill from the south, then from the west.
        auto south = params, west = params;
        west.cam_phi_deg = 180.0f;
        const std::array<std::uint32_t, 2> centre{w / 2, h / 2};
        const auto frame_then_read = [&](const std::vector<const terrain::params::TerrainParams*>& frames) {
            for (const auto* frame : frames) {
                auto rendered = testing::render_terrain_frame_rgba(*b, *frame, heights, n);
                EXPECT_TRUE(rendered.ok()) << rendered.error().full_text();
            }
            auto json = visibility_cpu_frame_json(*b->scene);
            EXPECT_TRUE(json.ok()) << json.error().full_text();
            return json.ok() ? *json : std::string();
        };

        const std::string south_alone = frame_then_read({&south});
        const std::string west_alone = frame_then_read({&west});
        ASSERT_NE(south_alone, west_alone) << c.culling;

        const std::uint64_t builds = b->scene->visibility_oracle.deferred_builds;
        for (const auto* frame : {&south, &west}) {
            auto rendered = testing::render_terrain_frame_rgba(*b, *frame, heights, n);
            ASSERT_TRUE(rendered.ok()) << rendered.error().full_text();
        }
        EXPECT_EQ(b->scene->visibility_oracle.deferred_builds, builds) << c.culling;

        auto pick = pick_visibility_pixels_cpu(*b->scene, std::span(&centre, 1));
        ASSERT_TRUE(pick.ok()) << pick.error().full_text();
        ASSERT_TRUE(pick->front().has_value()) << c.culling << ": the hill fills the image centre";
        if (c.always_unbuilt) {
            EXPECT_EQ(b->scene->visibility_oracle.deferred_builds, builds + 1) << c.culling;
        } else {
            EXPECT_LE(b->scene->visibility_oracle.deferred_builds, builds + 1) << c.culling;
        }
        // The JSON reader reads the same oracle without building again.
        const std::uint64_t after_pick = b->scene->visibility_oracle.deferred_builds;
        auto json = visibility_cpu_frame_json(*b->scene);
        ASSERT_TRUE(json.ok()) << json.error().full_text();
        EXPECT_EQ(b->scene->visibility_oracle.deferred_builds, after_pick) << c.culling;
        EXPECT_EQ(*json, west_alone) << c.culling;
    }
}

// A field seen from just outside its south edge, looking in over the rim:
// the outer rings reach far past the field and fold onto the rim in view.
// The frame draws the very same bytes as one whose base mesh keeps the
// triangles folded onto the rim with no area, which the build leaves out.
// On a flat field, terrain shows inside the projected field and the clear
// colour outside; on a field that slopes along its rims a triangle whose
// corners folded onto three rim points would stand as a wall there, so
// leaving out one of those would show.
TEST_P(ClipmapFrameTest, TrianglesFoldedOntoTheRimWereNeverDrawn) {
    CLIPMAP_BENCH_OR_SKIP(b);
    const std::uint32_t n = 32, w = 64, h = 48;
    std::vector<float> slope(std::size_t(n) * n);
    for (std::uint32_t y = 0; y < n; ++y)
        for (std::uint32_t x = 0; x < n; ++x)
            slope[std::size_t(y) * n + x] = 0.2f + 0.5f * float(x) / float(n - 1) + 0.2f * float(y) / float(n - 1);
    const struct {
        const char* name;
        std::vector<float> heights;
    } fields[] = {{"flat", std::vector<float>(std::size_t(n) * n, 0.5f)}, {"sloped", slope}};
    for (const auto& field : fields) {
        SCOPED_TRACE(field.name);
        auto params = testing::terrain_hill_params(w, h);
        params.camera_mode = "clipmap:4:16:16:zup";
        params.terrain_span = 1.0f;
        params.cam_target = {0.0f, -0.5f, 0.0f};
        params.cam_radius = 0.8f;
        params.culling = "none";  // the base mesh, drawn directly
        auto kept = testing::render_terrain_frame_rgba(*b, params, field.heights, n);
        ASSERT_TRUE(kept.ok()) << kept.error().full_text();
        testing::save_terrain_test_png(std::string("clipmap_rim_kept_") + field.name + ".png", kept->rgba, w, h);

        // The same base mesh with every triangle its generator made.
        auto& geometry = std::get<ClipmapGeometry>(*b->scene->geometry_provider);
        const auto config = terrain::frame_compiler::clipmap_camera_config(params.camera_mode);
        ASSERT_TRUE(config.has_value());
        auto full = flat_base_mesh(*config, geometry.key.render_center, geometry.key.terrain_span);
        ASSERT_TRUE(full.ok()) << full.error().message();
        ASSERT_LE(full->vertices.size(), geometry.mesh.vertices.size());
        for (std::size_t i = 0; i < full->vertices.size(); ++i)
            ASSERT_EQ(full->vertices[i].position, geometry.mesh.vertices[i].position) << i;
        // More than a third of it folds onto the rim.
        ASSERT_LT(std::size_t{geometry.base_index_count} * 3, full->indices.size() * 2);
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(full->indices.data()),
                                                  full->indices.size() * sizeof(std::uint32_t));
        auto buffer = buffer_with(b->scene->device(), "test.clipmap.all_base_indices", bytes, WGPUBufferUsage_Index);
        ASSERT_TRUE(buffer.ok()) << buffer.error().message();
        geometry.index_buffer = std::move(*buffer);
        geometry.base_index_count = static_cast<std::uint32_t>(full->indices.size());
        // The next frame has the same key and draws the geometry as it is now.
        auto all = testing::render_terrain_frame_rgba(*b, params, field.heights, n);
        b->scene->geometry_provider.reset();  // no later frame may draw it
        ASSERT_TRUE(all.ok()) << all.error().full_text();
        testing::save_terrain_test_png(std::string("clipmap_rim_all_") + field.name + ".png", all->rgba, w, h);
        EXPECT_TRUE(kept->rgba == all->rgba);

        if (std::string_view(field.name) != "flat") continue;
        const QuadCoverage c = quad_coverage(projected_terrain_corners(params, 0.5), kept->rgba, w, h);
        // The rim crosses the view.
        EXPECT_GT(c.inside, std::size_t(w) * h / 4);
        EXPECT_GT(c.outside, std::size_t(w) * h / 4);
        EXPECT_EQ(c.holes, 0u);
        EXPECT_EQ(c.spill, 0u);
    }
}

QV_GPU_TEST_ON_BACKENDS(ClipmapFrameTest);

}  // namespace
}  // namespace qv::terrain::renderer
