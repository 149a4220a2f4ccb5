// Level-of-detail selection on a real device: the GPU selection keeps the
// tiles, variants and order the host selection keeps and writes the draws
// for them; its buffers are made only for a complete template list; its
// readback tickets move through their slots as the frame hands them on; and
// the indirect terrain draw takes the branch the device's features allow.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <string_view>
#include <utility>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "render/camera/view.hpp"
#include "foundation/core/degradation.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "foundation/memory/capture.hpp"
#include "foundation/memory/ledger.hpp"
#include "gpu/resources/tracked.hpp"
#include "support/gpu_fixture.hpp"
#include "terrain/clipmap/lod_records.hpp"
#include "terrain_bench.hpp"
#include "terrain_frame_render.hpp"
#include "terrain/renderer/passes/forward/lod_selection_pass.hpp"
#include "terrain/renderer/draw/indirect_draws.hpp"
#include "terrain/renderer/inputs/clipmap/gpu_lod_selector.hpp"
#include "terrain/renderer/inputs/clipmap/lod_readback.hpp"
#include "terrain/renderer/inputs/clipmap/lod_selection.hpp"

namespace qv::terrain::renderer {
namespace {

// A 6 x 6 grid of 8-unit tiles over [-24, 24]^2 with four variants each.
constexpr int kGrid = 6;
// Rows and columns of this spacing make tile t sit at column t % 6 and row t / 6, so tile 7 covers
// [-16, -8] in both x and y. The pixel arithmetic of the last test needs 8 units to stay 8 pixels.
constexpr float kTileSize = 8.0f;
// The highest variant index, not a count: loops over variants run to it inclusively, and each tile
// needs kMaxLod + 1 = 4 templates.
constexpr std::uint32_t kMaxLod = 3;
constexpr std::uint32_t kTiles = kGrid * kGrid;

// tan(fov_y / 2) = 0.5 and 64 pixels: a unit at distance d covers 64 / d
// pixels, so with tile size 1 and a budget of 16 variant L fits from
// d = 4 * 2^L on: variant 0 below 8 units, 1 below 16, 2 below 32, 3 beyond.
terrain::clipmap::LodSelectionConfig grid_settings() {
    // The 96 x 64 viewport has the 1.5 aspect ratio that grid_view_proj uses, and the field of
    // view is the same in both, so culling and variant choice describe one camera.
    terrain::clipmap::LodSelectionConfig s;
    s.pixel_error_budget = 16.0f;
    s.viewport_width = 96;
    s.viewport_height = 64;
    s.fov_y = 2.0f * std::atan(0.5f);
    s.max_lod = kMaxLod;
    // This is the size the pixel budget is measured against and not the 8-unit grid spacing.
    // Another value would move the distance limits 8, 16 and 32 that the expected variants below
    // rest on.
    s.tile_size = 1.0f;
    return s;
}

// Tiles without a height range of their own (the selection's heights
// bound them; tile 20 says so with a minimum of 1 over a maximum of 0),
// except two: tile 7 spans heights 100 to 110, far above every camera
// here, and tile 8 spans -1 to 1 on its own.
std::vector<terrain::clipmap::TileInfo> grid_tiles() {
    std::vector<terrain::clipmap::TileInfo> tiles;
    for (int y = 0; y < kGrid; ++y) {
        for (int x = 0; x < kGrid; ++x) {
            terrain::clipmap::TileInfo t;
            // Ids of the input tiles start at 100, while the templates carry 500 + index. The two
            // ranges never meet, so a value read back shows which of the two inputs it was taken
            // from.
            t.tile_id = 100u + static_cast<std::uint32_t>(tiles.size());
            t.bounds_min = {-24.0f + kTileSize * x, -24.0f + kTileSize * y};
            t.bounds_max = {t.bounds_min[0] + kTileSize, t.bounds_min[1] + kTileSize};
            // The centres are plain grid coordinates and are not shifted when a test moves its
            // camera. The camera position is passed to the selection separately, and distances are
            // taken between the two.
            t.camera_relative_center = {t.bounds_min[0] + kTileSize / 2, t.bounds_min[1] + kTileSize / 2, 0.0f};
            // A minimum above the maximum marks a tile as having no heights of its own; the
            // infinities are the usual start values of a min/max scan that saw no sample.
            t.height_min = std::numeric_limits<float>::infinity();
            t.height_max = -std::numeric_limits<float>::infinity();
            tiles.push_back(t);
        }
    }
    tiles[7].height_min = 100.0f;
    tiles[7].height_max = 110.0f;
    tiles[8].height_min = -1.0f;
    tiles[8].height_max = 1.0f;
    tiles[20].height_min = 1.0f;
    tiles[20].height_max = 0.0f;
    return tiles;
}

// Variant L of tile t draws 3 * (32768 >> 2L) indices, so the GPU's triangle
// total (index count / 3) equals the host's estimate.
terrain::clipmap::IndirectDrawTemplate grid_template(std::uint32_t tile, std::uint32_t lod) {
    // Index count, first index, a zero that reappears as the fourth draw argument, and the tile
    // number for the instance record. Tile 2 in variant 1 gives 3 * 8192 = 24576 indices from 2010
    // on, with number 502. Since lod * 10 stays below 1000, no two templates share a first index,
    // so a draw made from the wrong template is noticed.
    return {3u * (32768u >> (2u * lod)), tile * 1000u + lod * 10u, 0, 500u + tile};
}

// The variant runs fastest, so the template of tile t and variant L lies at t * 4 + L. The list
// has no field for the variant, which makes this order the only link between the two.
std::vector<terrain::clipmap::IndirectDrawTemplate> grid_templates(std::size_t tiles) {
    std::vector<terrain::clipmap::IndirectDrawTemplate> templates;
    for (std::uint32_t t = 0; t < tiles; ++t)
        for (std::uint32_t lod = 0; lod <= kMaxLod; ++lod) templates.push_back(grid_template(t, lod));
    return templates;
}

render::camera::Mat4 grid_view_proj(const std::array<float, 3>& eye, const std::array<float, 3>& target,
                            const std::array<float, 3>& up) {
    // The field of view goes in as degrees here, 2 * atan(0.5) being about 53.13, whereas the
    // selection settings hold the same angle in radians. The last two numbers are the near and far
    // distances.
    auto vp = render::camera::view_projection({eye[0], eye[1], eye[2]}, {target[0], target[1], target[2]},
                                      {up[0], up[1], up[2]}, 2.0f * std::atan(0.5f) * 180.0f / 3.14159265f, 1.5f,
                                      0.5f, 200.0f);
    // An ASSERT macro returns without a value and so cannot be used in a function that returns
    // one. The failure is recorded here and the identity matrix lets the caller run on to its own
    // checks.
    EXPECT_TRUE(vp.ok());
    return vp.ok() ? *vp : render::camera::Mat4::identity();
}

// Copying rather than casting the pointer avoids alignment and aliasing trouble. Up to three bytes
// after the last whole word are dropped.
std::vector<std::uint32_t> words_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// The readback of a submitted ticket, once its mapping answered.
std::optional<CompletedLodReadback> wait_for_readback(const gpu::Device& device, LodSelectionReadbacks& readbacks) {
    // The steady clock cannot jump, so the limit is a real ten seconds. Running out of time gives
    // nullopt and leaves it to the caller to fail the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // First lets the queued work run out, then the loop keeps polling, because the mapping's
    // answer is delivered through polling and may come after the work itself is done.
    gpu::poll(device, gpu::PollMode::UntilIdle);
    while (std::chrono::steady_clock::now() < deadline) {
        gpu::poll(device, gpu::PollMode::Once);
        // Hands out one finished readback for each call and does not look at its tag, so a caller
        // with several tickets under way must compare the tag itself.
        if (auto completed = readbacks.take_completed()) return completed;
        std::this_thread::yield();
    }
    return std::nullopt;
}

// Both word lists cover the full tile capacity and not just the visible draws, which lets a test
// look at the unused draws behind the last visible one.
struct GpuSelection {
    LodSelectionResult result;
    std::vector<std::uint32_t> args;       // five words per draw
    std::vector<std::uint32_t> instances;  // twenty words per draw
};

// Encodes, submits, marks the ticket submitted and reads the selection, its
// draw arguments and its instance records back.
std::optional<GpuSelection> run_gpu_selection(TerrainScene& scene, const GpuLodSelector& selector,
                                              GpuLodDrawResources& resources, const LodEncodeInputs& inputs) {
    const gpu::Device& device = scene.device();
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "lod selection test");
    // Needs a free readback slot: without one the encode gives no ticket and this helper fails.
    // The tag 7 is arbitrary and is compared again when the readback arrives.
    const auto ticket = selector.encode_indirect_in_space(scene.queue(), encoder, resources, std::nullopt, inputs, 7);
    EXPECT_TRUE(ticket.has_value());
    if (!ticket) return std::nullopt;
    // Five words of 4 bytes make an indexed indirect draw, 20 bytes; an instance record is a 4 x 4
    // float matrix plus four words, 80 bytes. For 36 tiles that is 720 and 2880 bytes.
    const std::uint64_t args_bytes = 20ull * resources.tile_count, instance_bytes = 80ull * resources.tile_count;
    auto args_copy = gpu::create_buffer(device, gpu::readback_buffer("lod test args", args_bytes));
    auto instance_copy = gpu::create_buffer(device, gpu::readback_buffer("lod test instances", instance_bytes));
    EXPECT_TRUE(args_copy.ok() && instance_copy.ok());
    if (!args_copy.ok() || !instance_copy.ok()) return std::nullopt;
    // The copies go into the same encoder after the selection, so they run after its writes and
    // pick up this selection's output, not what an earlier one left in the reused buffers.
    gpu::copy_buffer_to_buffer(encoder, resources.indirect_args.buffer(), 0, *args_copy, 0, args_bytes);
    gpu::copy_buffer_to_buffer(encoder, resources.draw_instances.buffer(), 0, *instance_copy, 0, instance_bytes);
    auto commands = gpu::finish_commands(device, encoder);
    EXPECT_TRUE(commands.ok()) << commands.error().display();
    if (!commands.ok()) return std::nullopt;
    gpu::submit(scene.queue(), {&*commands});
    // Marked only once the commands are on the queue. WebGPU refuses a submit that uses a buffer
    // which is mapped or waiting to be mapped, so the readback buffer must not be asked for
    // earlier.
    EXPECT_TRUE(resources.readbacks.mark_submitted(device, *ticket));

    auto completed = wait_for_readback(device, resources.readbacks);
    EXPECT_TRUE(completed.has_value());
    if (!completed) return std::nullopt;
    EXPECT_EQ(completed->tag, 7u);
    EXPECT_TRUE(completed->bytes.ok());
    if (!completed->bytes.ok()) return std::nullopt;
    // The tile count gives the parser the capacity the bytes were laid out for: a 16-byte header
    // followed by room for 56 bytes per tile, whether visible or not.
    auto result = parse_lod_selection_readback(*completed->bytes, resources.tile_count);
    EXPECT_TRUE(result.ok());
    auto args = gpu::map_read(device, *args_copy, 0, args_bytes);
    auto instances = gpu::map_read(device, *instance_copy, 0, instance_bytes);
    EXPECT_TRUE(result.ok() && args.ok() && instances.ok());
    if (!result.ok() || !args.ok() || !instances.ok()) return std::nullopt;
    return GpuSelection{std::move(*result), words_of(*args), words_of(*instances)};
}

class GpuLodSelectionTest : public ::testing::TestWithParam<gpu::Backend> {
protected:
    // The scene is shared between tests, so a test that changes it has to put it back; null means
    // this backend is not available here and leads to a skip.
    TerrainScene* scene() { return testing::shared_terrain_scene(GetParam()); }

    // The resources own the readback slots. Each test makes its own selection and therefore starts
    // with both slots free and with ticket numbers counted from 1.
    struct Selection {
        std::shared_ptr<const GpuLodSelector> selector;
        std::shared_ptr<GpuLodDrawResources> resources;
    };
    // Builds the selector first, since the draw resources are made by it, and gives every tile its
    // four grid templates. Any error is recorded with its text before nullopt is returned, so
    // callers only assert that there is a value.
    std::optional<Selection> make_selection(TerrainScene& s, const std::vector<terrain::clipmap::TileInfo>& tiles) {
        auto selector = GpuLodSelector::create(s.device(), grid_settings());
        EXPECT_TRUE(selector.ok()) << selector.error().full_text();
        if (!selector.ok()) return std::nullopt;
        auto resources = (*selector)->create_draw_resources(s.device(), tiles, grid_templates(tiles.size()));
        EXPECT_TRUE(resources.ok()) << resources.error().full_text();
        if (!resources.ok()) return std::nullopt;
        return Selection{*selector, *resources};
    }
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and inside a helper
// it would leave only the helper while the test ran on with a null scene.
#define SCENE_OR_SKIP(name)                                                                     \
    TerrainScene* name = scene();                                                               \
    if (!name) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here"

// Runs both selections on the same tiles and view and compares them entry by entry. The
// hand-computed visible counts are a third opinion, so the two selections cannot pass by sharing
// the same culling error.
TEST_P(GpuLodSelectionTest, GpuSelectionKeepsTheHostSelectionsTilesVariantsAndOrder) {
    SCENE_OR_SKIP(s);
    const std::vector<terrain::clipmap::TileInfo> tiles = grid_tiles();
    auto selection = make_selection(*s, tiles);
    ASSERT_TRUE(selection);
    struct Case {
        const char* name;
        std::array<float, 3> eye, target, up;
        std::size_t visible;  // predicted from the view's reach below
    };
    // The view spans tan = 0.5 vertically and 0.75 horizontally.
    const Case cases[] = {
        // Straight down from 30 units: on the ground (29 to 31 units away)
        // it reaches +-15.5 in y, so rows 1 to 4, and +-23.25 in x, so all
        // six columns: 24 tiles, less tile 7 whose own heights (100 to 110)
        // lie above the camera.
        {"above", {0.0f, 0.0f, 30.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 23},
        // From the south, 10 units up: the whole grid lies ahead; tile 7
        // stays above the top plane (about 17 units high at its distance).
        {"south", {0.0f, -40.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 35},
        // From the south looking further south: nothing.
        {"away", {0.0f, -40.0f, 10.0f}, {0.0f, -80.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 0},
        // Standing in a corner, looking along the diagonal: the side
        // planes (36.9 degrees off the view) pass inside the far corners
        // of tiles 5 and 30 (45 degrees off it); tile 7 again above.
        {"corner", {-20.0f, -20.0f, 3.0f}, {10.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 33},
        // At eye level along y = 5: at x distance dx the view spans
        // 5 +- 0.75 dx, so column 0 (dx up to 14) meets 3 rows, column 1
        // (dx up to 22) 5 rows less tile 7, the rest all 6: 31 tiles.
        {"row", {-30.0f, 5.0f, 0.5f}, {30.0f, 5.0f, 0.5f}, {0.0f, 0.0f, 1.0f}, 31},
    };
    // All views go through the same resources, one after another. Each run takes its readback
    // before the next begins, which frees the slot again, and each has to overwrite what the
    // previous view left in the buffers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LodEncodeInputs inputs;
        // The heights for tiles that have none of their own; the host selection gets the same -1
        // and 1 as arguments. A difference here would cull differently on the two sides.
        inputs.min_height = -1.0f;
        inputs.max_height = 1.0f;
        inputs.view_proj = grid_view_proj(c.eye, c.target, c.up);
        inputs.camera_pos = c.eye;
        inputs.first_instance_supported = true;
        // Only the camera's x and y are passed, so the distance that picks the variant is measured
        // in the ground plane; the camera's height acts through the view-projection alone.
        const LodSelectionResult cpu =
            cpu_lod_select(tiles, inputs.view_proj, grid_settings(), c.eye[0], c.eye[1], -1.0f, 1.0f);
        const auto gpu = run_gpu_selection(*s, *selection->selector, *selection->resources, inputs);
        ASSERT_TRUE(gpu);
        const LodSelectionResult& got = gpu->result;

        EXPECT_EQ(cpu.tiles.size(), c.visible);
        // A fatal check, because the loop below indexes the GPU's tiles by the host's count.
        ASSERT_EQ(got.tiles.size(), cpu.tiles.size());
        EXPECT_EQ(got.culled, cpu.culled);
        EXPECT_EQ(got.total_triangles, cpu.total_triangles);
        for (std::size_t k = 0; k < cpu.tiles.size(); ++k) {
            const terrain::clipmap::TileInfo& want = cpu.tiles[k];
            const terrain::clipmap::TileInfo& have = got.tiles[k];
            EXPECT_EQ(have.tile_id, want.tile_id) << k;
            EXPECT_EQ(have.selected_lod, want.selected_lod) << k;
            EXPECT_EQ(have.visible, 1u) << k;
            // The tolerance is relative, with a floor for distances under one unit: at 40 units it
            // is 0.004, and at 0.5 it stays 0.0001. Shader and host arithmetic may round
            // differently, while the ids and variants around this line must match exactly.
            EXPECT_NEAR(have.distance, want.distance, 1e-4f * std::max(1.0f, want.distance)) << k;
            // Draw k is the template of (tile, variant), instance k names it.
            const std::uint32_t tile = want.tile_id - 100u;
            const terrain::clipmap::IndirectDrawTemplate t = grid_template(tile, want.selected_lod);
            // The five words are index count, instance count, first index, base vertex and first
            // instance, in the order WebGPU fixes for indexed indirect draws.
            const std::uint32_t* a = &gpu->args[k * 5];
            EXPECT_EQ(a[0], t.index_count) << k;
            EXPECT_EQ(a[1], 1u) << k;
            EXPECT_EQ(a[2], t.first_index) << k;
            EXPECT_EQ(a[3], 0u) << k;
            // With first instance supported, draw k starts at instance k and so fetches record k.
            // Visible tiles are packed without gaps, which makes k the place in the output and not
            // the tile's index in the grid.
            EXPECT_EQ(a[4], k) << k;
            const std::uint32_t* inst = &gpu->instances[k * 20];
            float transform[16];
            std::memcpy(transform, inst, sizeof transform);
            // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so this expects the
            // identity, bit-exact up to the sign of zero.
            for (int i = 0; i < 16; ++i) EXPECT_EQ(transform[i], i % 5 == 0 ? 1.0f : 0.0f) << k;
            // The instance record carries the template's number (500 and up), not the id of the
            // input tile (100 and up).
            EXPECT_EQ(inst[16], t.tile_id) << k;
            EXPECT_EQ(inst[17], want.selected_lod) << k;
            EXPECT_EQ(inst[18], 0u);
            EXPECT_EQ(inst[19], 0u);
        }
        // Draws past the visible ones draw nothing.
        for (std::size_t k = cpu.tiles.size(); k < kTiles; ++k) EXPECT_EQ(gpu->args[k * 5], 0u) << k;
    }
}

// The variants the cases above reach: near tiles get 0, far ones coarser
// ones, so the agreement is not only about variant 0.
TEST_P(GpuLodSelectionTest, TheSouthViewSpansSeveralVariants) {
    // Works on the host alone and needs no scene. The nearest tile centres, (4, -20) and (-4,
    // -20), are 20.4 units from the camera and get variant 2; the farthest, in the row at y = 20,
    // are 60 or more away and get variant 3.
    const std::vector<terrain::clipmap::TileInfo> tiles = grid_tiles();
    const auto vp = grid_view_proj({0.0f, -40.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    const LodSelectionResult cpu = cpu_lod_select(tiles, vp, grid_settings(), 0.0f, -40.0f, -1.0f, 1.0f);
    std::set<std::uint32_t> lods;
    for (const terrain::clipmap::TileInfo& t : cpu.tiles) lods.insert(t.selected_lod);
    EXPECT_EQ(lods, (std::set<std::uint32_t>{2, 3}));
    const auto corner = grid_view_proj({-20.0f, -20.0f, 3.0f}, {10.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    lods.clear();
    for (const terrain::clipmap::TileInfo& t : cpu_lod_select(tiles, corner, grid_settings(), -20.0f, -20.0f, -1.0f, 1.0f).tiles)
        lods.insert(t.selected_lod);
    // This camera stands over the centre of tile 0, so that tile has distance 0 and variant 0,
    // while tile 35 in the opposite corner is 56.6 units away and gets variant 3. The tiles
    // between supply the other two.
    EXPECT_EQ(lods, (std::set<std::uint32_t>{0, 1, 2, 3}));
}

// Two switches are tested together: with culling off the output is a plain copy of the input
// order, which makes the expected record of every draw k known without a host selection.
TEST_P(GpuLodSelectionTest, WithoutTheFrustumTestEveryTileIsDrawnAndWithoutFirstInstanceEveryDrawStartsAtZero) {
    SCENE_OR_SKIP(s);
    const std::vector<terrain::clipmap::TileInfo> tiles = grid_tiles();
    auto selection = make_selection(*s, tiles);
    ASSERT_TRUE(selection);
    LodEncodeInputs inputs;
    inputs.min_height = -1.0f;
    inputs.max_height = 1.0f;
    // Looking away from the grid: only the switched-off test lets tiles through.
    inputs.view_proj = grid_view_proj({0.0f, -40.0f, 10.0f}, {0.0f, -80.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    inputs.camera_pos = {0.0f, -40.0f, 10.0f};
    inputs.first_instance_supported = false;
    inputs.frustum_test = false;
    const auto gpu = run_gpu_selection(*s, *selection->selector, *selection->resources, inputs);
    ASSERT_TRUE(gpu);
    // All 36 tiles, including tile 7, which the views with culling reject for its height.
    ASSERT_EQ(gpu->result.tiles.size(), kTiles);
    EXPECT_EQ(gpu->result.culled, 0u);
    for (std::uint32_t k = 0; k < kTiles; ++k) {
        EXPECT_EQ(gpu->result.tiles[k].tile_id, 100u + k);  // input order
        // Where the device cannot start at an instance, the argument must be zero. Record k is
        // still written in place k, so the draw code can reach it by binding the instance buffer
        // at an offset.
        EXPECT_EQ(gpu->args[k * 5 + 4], 0u) << k;
        EXPECT_EQ(gpu->instances[k * 20 + 16], 500u + k) << k;
    }
}

// Four variants for 36 tiles need 144 templates; 143 are offered first. The memory ledger shows
// both sides: no tracked allocation on refusal and the exact set of buffers on success.
TEST_P(GpuLodSelectionTest, AShortTemplateListIsRefusedBeforeAnyBufferIsMade) {
    SCENE_OR_SKIP(s);
    // Created before the capture starts, so nothing the selector itself allocates can appear in
    // the report.
    auto selector = GpuLodSelector::create(s->device(), grid_settings());
    ASSERT_TRUE(selector.ok()) << selector.error().full_text();
    const std::vector<terrain::clipmap::TileInfo> tiles = grid_tiles();
    std::vector<terrain::clipmap::IndirectDrawTemplate> templates = grid_templates(tiles.size());
    // Drops the last entry, variant 3 of tile 35; all other tiles stay complete, so a check of
    // only the first tiles would miss it.
    templates.pop_back();

    foundation::memory::begin_ledger_capture();
    auto refused = (*selector)->create_draw_resources(s->device(), tiles, templates);
    const foundation::memory::LedgerReport none = foundation::memory::finish_ledger_capture();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "GPU LOD selection requires every tile to have every LOD draw template");
    // Looks at peaks and not at what is still alive, so a buffer that was made and released again
    // before the refusal would show up too.
    EXPECT_TRUE(none.peak_bytes_per_label.empty());

    // The complete list makes every buffer, at its size.
    templates.push_back(grid_template(kTiles - 1, kMaxLod));
    foundation::memory::begin_ledger_capture();
    auto made = (*selector)->create_draw_resources(s->device(), tiles, templates);
    const foundation::memory::LedgerReport all = foundation::memory::finish_ledger_capture();
    ASSERT_TRUE(made.ok()) << made.error().full_text();
    // The maps are compared whole: a missing buffer, an extra one or a changed size fails. For 36
    // tiles the tile lists take 2016 bytes, the templates 2304 and each readback 2032, header
    // included. The two numbered readback buffers are the two slots the ticket tests use.
    const std::map<std::string, std::uint64_t> expected = {
        {"lod_params_buffer", 256},
        {"lod_input_tiles", 56 * kTiles},
        {"lod_draw_templates", 16 * kTiles * (kMaxLod + 1)},
        {"lod_output_tiles", 56 * kTiles},
        {"terrain.clipmap.indirect_args", 20 * kTiles},
        {"terrain.clipmap.draw_instances", 80 * kTiles},
        {"lod_output_header", 16},
        {"lod_selection_readback_0", 16 + 56 * kTiles},
        {"lod_selection_readback_1", 16 + 56 * kTiles},
    };
    EXPECT_EQ(all.peak_bytes_per_label, expected);
    EXPECT_EQ((*made)->tile_count, kTiles);
    EXPECT_EQ((*made)->variant_count, kMaxLod + 1);
}

// Encoders dropped without a submit still hold their slots, so two encodes use up both. The third
// one must go through without a ticket instead of waiting or taking over a slot.
TEST_P(GpuLodSelectionTest, ThirdEncodeWithoutSubmissionRunsWithoutATicket) {
    SCENE_OR_SKIP(s);
    auto selection = make_selection(*s, grid_tiles());
    ASSERT_TRUE(selection);
    LodSelectionReadbacks& readbacks = selection->resources->readbacks;
    std::vector<std::optional<LodReadbackTicket>> tickets;
    for (std::uint64_t tag : {11u, 12u, 13u}) {
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(s->device(), "unsubmitted selection");
        tickets.push_back(selection->selector->encode_indirect_in_space(s->queue(), encoder, *selection->resources,
                                                                        std::nullopt, {}, tag));
    }
    ASSERT_TRUE(tickets[0] && tickets[1]);
    // A ticket is written as sequence, slot, tag. Sequences start at 1 and slots are taken from 0
    // up, while the tag is the caller's own number, returned unchanged.
    EXPECT_EQ(*tickets[0], (LodReadbackTicket{1, 0, 11}));
    EXPECT_EQ(*tickets[1], (LodReadbackTicket{2, 1, 12}));
    EXPECT_FALSE(tickets[2].has_value());
    // The refused encode must not have disturbed either slot: both are still encoded and still
    // hold their first tickets.
    for (std::uint32_t slot : {0u, 1u}) {
        EXPECT_EQ(readbacks.state(slot), LodReadbackState::Encoded);
        EXPECT_EQ(readbacks.ticket(slot), tickets[slot]);
    }

    // Abandoning frees the slots; a slot index past the last is ignored.
    readbacks.cancel({1, 5, 11});
    readbacks.cancel(*tickets[0]);
    readbacks.cancel(*tickets[1]);
    EXPECT_EQ(readbacks.state(0), LodReadbackState::Free);
    EXPECT_EQ(readbacks.state(1), LodReadbackState::Free);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(s->device(), "after cancelling");
    // The sequence goes on at 3: the encode that got no slot used up no number, and freeing slots
    // does not reset the count. Slot 0 is the first free one again.
    EXPECT_EQ(selection->selector->encode_indirect_in_space(s->queue(), encoder, *selection->resources, std::nullopt,
                                                            {}, 14),
              (LodReadbackTicket{3, 0, 14}));
    readbacks.cancel({3, 0, 14});
}

// Compares a selection encoded with its readback switched off against one read back in the normal
// way, both with default inputs.
TEST_P(GpuLodSelectionTest, ASelectionNobodyReadsBackTakesNoSlotAndStillSelects) {
    SCENE_OR_SKIP(s);
    auto selection = make_selection(*s, grid_tiles());
    ASSERT_TRUE(selection);
    GpuLodDrawResources& resources = *selection->resources;
    // Its readback is taken inside the helper, so both slots are free before the second encode.
    // The slot checks below then concern that encode alone.
    const auto read = run_gpu_selection(*s, *selection->selector, resources, {});
    ASSERT_TRUE(read);

    const gpu::Device& device = s->device();
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "selection without readback");
    // The last argument switches the readback off. No ticket is the expected answer here even
    // though slots are free, unlike the case of the full slots above.
    EXPECT_FALSE(selection->selector->encode_indirect_in_space(s->queue(), encoder, resources, std::nullopt, {}, 21,
                                                               false));
    EXPECT_EQ(resources.readbacks.state(0), LodReadbackState::Free);
    EXPECT_EQ(resources.readbacks.state(1), LodReadbackState::Free);
    // The draws still find the selection: the same visible count as the
    // selection that was read back.
    auto header = gpu::create_buffer(device, gpu::readback_buffer("lod test header", kLodHeaderBytes));
    ASSERT_TRUE(header.ok());
    // The test copies the header itself, in the same encoder after the selection, since no slot
    // does it here. The header's first word is the number of visible tiles.
    gpu::copy_buffer_to_buffer(encoder, resources.output_header.buffer(), 0, *header, 0, kLodHeaderBytes);
    auto commands = gpu::finish_commands(device, encoder);
    ASSERT_TRUE(commands.ok()) << commands.error().display();
    gpu::submit(s->queue(), {&*commands});
    auto bytes = gpu::map_read(device, *header, 0, kLodHeaderBytes);
    ASSERT_TRUE(bytes.ok()) << bytes.error().display();
    // A count above zero is required first; otherwise two empty selections would agree and prove
    // nothing.
    EXPECT_GT(read->result.tiles.size(), 0u);
    EXPECT_EQ(words_of(*bytes).at(0), read->result.tiles.size());
}

// Submits an encoded selection's command buffer (nothing else in it).
void submit_selection(TerrainScene& s, const GpuLodSelector& selector, GpuLodDrawResources& resources,
                      std::uint64_t tag, std::optional<LodReadbackTicket>& ticket) {
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(s.device(), "submitted selection");
    // The ticket comes back through a parameter because the fatal checks below need a void
    // function. The slot is left in its encoded state: marking it submitted is up to the caller,
    // and several tests check that very step.
    ticket = selector.encode_indirect_in_space(s.queue(), encoder, resources, std::nullopt, {}, tag);
    auto commands = gpu::finish_commands(s.device(), encoder);
    ASSERT_TRUE(commands.ok()) << commands.error().display();
    gpu::submit(s.queue(), {&*commands});
}

// Follows one slot through a whole round and then into its second use. A ticket counts only while
// slot, sequence and state all fit.
TEST_P(GpuLodSelectionTest, TicketsAreMarkedOnceAndOnlyWhileTheirSlotHoldsThem) {
    SCENE_OR_SKIP(s);
    auto selection = make_selection(*s, grid_tiles());
    ASSERT_TRUE(selection);
    LodSelectionReadbacks& readbacks = selection->resources->readbacks;

    std::optional<LodReadbackTicket> first;
    submit_selection(*s, *selection->selector, *selection->resources, 21, first);
    ASSERT_TRUE(first);
    EXPECT_TRUE(readbacks.mark_submitted(s->device(), *first));
    EXPECT_FALSE(readbacks.mark_submitted(s->device(), *first));  // twice
    // An index beyond the slots must be answered with false and not used as an index.
    EXPECT_FALSE(readbacks.mark_submitted(s->device(), {first->sequence, 7, first->tag}));

    // A submitted selection is not abandoned.
    readbacks.cancel(*first);
    EXPECT_EQ(readbacks.state(first->slot), LodReadbackState::Submitted);

    // Once its readback was taken, the slot serves a newer selection; the
    // old ticket no longer names it.
    const auto completed = wait_for_readback(s->device(), readbacks);
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->tag, 21u);
    EXPECT_EQ(readbacks.state(first->slot), LodReadbackState::Free);
    std::optional<LodReadbackTicket> second;
    // Uses the tag 21 again on purpose: slot and tag now equal the first ticket's, and the
    // sequence alone tells the two apart.
    submit_selection(*s, *selection->selector, *selection->resources, 21, second);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->slot, first->slot);
    EXPECT_NE(second->sequence, first->sequence);
    // Tried before the new ticket is marked, while the slot is in the encoded state; the refusal
    // therefore comes from the sequence and not from the slot's state.
    EXPECT_FALSE(readbacks.mark_submitted(s->device(), *first));
    EXPECT_TRUE(readbacks.mark_submitted(s->device(), *second));
    // Takes the second readback as well, so the test ends with no mapping under way.
    EXPECT_TRUE(wait_for_readback(s->device(), readbacks).has_value());
}

// The scene's geometry replaced by one holding `resources` for the test's
// duration, and put back after.
class ProviderSwap {
public:
    ProviderSwap(TerrainScene& scene, std::shared_ptr<GpuLodDrawResources> resources) : scene_(scene) {
        // Moves the whole optional, so a scene that had no geometry yet is restored to having
        // none.
        saved_ = std::move(scene.geometry_provider);
        ClipmapGeometry geometry;
        geometry.lod_resources = std::move(resources);
        scene.geometry_provider = std::move(geometry);
    }
    // Runs on early returns from fatal checks too, and overwrites whatever the test put there in
    // the meantime, such as the fallback geometry or nothing at all. The scene has to outlive this
    // object, which keeps only a reference.
    ~ProviderSwap() { scene_.geometry_provider = std::move(saved_); }

private:
    TerrainScene& scene_;
    std::optional<TerrainGeometryProvider> saved_;
};

// Two selections are under way at once, in both slots, and the caller asks for the newer by its
// tag. The older result has to be thrown away and its slot freed, or it would stay taken.
TEST_P(GpuLodSelectionTest, DrainingDropsOlderReadbacksAndReturnsTheWantedOne) {
    SCENE_OR_SKIP(s);
    auto selection = make_selection(*s, grid_tiles());
    ASSERT_TRUE(selection);
    ProviderSwap swap(*s, selection->resources);
    TerrainGeometryProvider& provider = *s->geometry_provider;

    std::optional<LodReadbackTicket> older, wanted;
    submit_selection(*s, *selection->selector, *selection->resources, 31, older);
    submit_selection(*s, *selection->selector, *selection->resources, 32, wanted);
    ASSERT_TRUE(older && wanted);
    EXPECT_TRUE(mark_lod_selection_submitted(provider, s->device(), *older));
    EXPECT_TRUE(mark_lod_selection_submitted(provider, s->device(), *wanted));
    gpu::poll(s->device(), gpu::PollMode::UntilIdle);

    // The mapping's answer may come later than the end of the GPU work, so an empty drain is no
    // error yet. Up to 1000 tries with a pause of at least a millisecond give it about a second or
    // more.
    std::optional<std::pair<LodSelectionResult, std::uint64_t>> found;
    for (int tries = 0; tries < 1000 && !found; ++tries) {
        auto drained = drain_completed_lod_selection(*s, 32);
        ASSERT_TRUE(drained.ok()) << drained.error().full_text();
        found = std::move(*drained);
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->second, 32u);
    // Under the identity view-projection (the unit cube) only the four
    // tiles with a corner at the origin are kept.
    EXPECT_EQ(found->first.tiles.size(), 4u);
    EXPECT_EQ(found->first.culled, kTiles - 4);
    // Both slots must be free, not just the one whose result was returned: the dropped readback
    // gives its slot back as well.
    EXPECT_EQ(selection->resources->readbacks.state(0), LodReadbackState::Free);
    EXPECT_EQ(selection->resources->readbacks.state(1), LodReadbackState::Free);

    // Nothing left: nothing returned, wanted or not; nor for the fallback.
    auto empty = drain_completed_lod_selection(*s, 32);
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty->has_value());
    // The fallback has no selection resources. Marking reports false and draining finds nothing,
    // but neither is an error; the swap puts the scene's own geometry back at the end.
    s->geometry_provider = FallbackGeometry{3};
    EXPECT_FALSE(mark_lod_selection_submitted(*s->geometry_provider, s->device(), *wanted));
    auto fallback = drain_completed_lod_selection(*s, 32);
    ASSERT_TRUE(fallback.ok());
    EXPECT_FALSE(fallback->has_value());
}

// What the frame does with its selection once the forward encoder went to
// the queue, or when the frame failed before that.
TEST_P(GpuLodSelectionTest, TheFrameMarksItsSubmittedTicketAndGivesAnUnsubmittedOneBack) {
    // Covers the two ways a frame can end: settling after the submit, which marks the ticket and
    // reports the selection as awaiting its readback, and abandoning before it, which frees the
    // slot.
    SCENE_OR_SKIP(s);
    auto selection = make_selection(*s, grid_tiles());
    ASSERT_TRUE(selection);
    ProviderSwap swap(*s, selection->resources);
    LodSelectionReadbacks& readbacks = selection->resources->readbacks;

    // Nothing pending: nothing submitted.
    auto none = settle_submitted_lod_selection(*s, std::nullopt);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    // A selection that found no free slot is submitted without a readback.
    auto without_ticket = settle_submitted_lod_selection(*s, FrameLodSelection{std::nullopt, 5, false});
    ASSERT_TRUE(without_ticket.ok());
    ASSERT_TRUE(without_ticket->has_value());
    EXPECT_EQ((*without_ticket)->key, 5u);
    EXPECT_FALSE((*without_ticket)->awaiting_readback);

    std::optional<LodReadbackTicket> ticket;
    submit_selection(*s, *selection->selector, *selection->resources, 41, ticket);
    ASSERT_TRUE(ticket);
    // Goes in with the awaiting flag false and comes out with it true: settling sets the flag once
    // the slot has accepted the ticket.
    auto settled = settle_submitted_lod_selection(*s, FrameLodSelection{ticket, 41, false});
    ASSERT_TRUE(settled.ok()) << settled.error().full_text();
    ASSERT_TRUE(settled->has_value());
    EXPECT_TRUE((*settled)->awaiting_readback);
    EXPECT_EQ((*settled)->ticket, ticket);
    EXPECT_EQ(readbacks.state(ticket->slot), LodReadbackState::Submitted);

    // The same ticket again: the geometry no longer holds it as encoded.
    auto again = settle_submitted_lod_selection(*s, FrameLodSelection{ticket, 41, false});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message(), "submitted terrain LOD command buffer lost its exact readback ticket");
    // A failing frame does not take a submitted ticket's slot back.
    abandon_pending_lod_selection(*s, FrameLodSelection{ticket, 41, false});
    EXPECT_EQ(readbacks.state(ticket->slot), LodReadbackState::Submitted);

    // An encoded selection of a frame that failed before submission.
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(s->device(), "failed frame");
    const auto abandoned = selection->selector->encode_indirect_in_space(s->queue(), encoder, *selection->resources,
                                                                         std::nullopt, {}, 42);
    ASSERT_TRUE(abandoned);
    // This ticket was encoded but its commands were never submitted, so no GPU work refers to the
    // slot and it can be used again at once.
    abandon_pending_lod_selection(*s, FrameLodSelection{abandoned, 42, false});
    EXPECT_EQ(readbacks.state(abandoned->slot), LodReadbackState::Free);
    // The first ticket, submitted and settled above, still completes: neither the repeated settle
    // nor the abandoning disturbed its readback.
    EXPECT_TRUE(wait_for_readback(s->device(), readbacks).has_value());

    // Without geometry.
    s->geometry_provider.reset();
    auto missing = settle_submitted_lod_selection(*s, FrameLodSelection{ticket, 41, false});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "terrain geometry provider not prepared for this frame");
}

// The feature flags are passed in by hand, so every branch is recorded on any device, whatever it
// supports. What is compared is the number of draw calls and the degradation reported.
TEST_P(GpuLodSelectionTest, IndirectDrawsTakeTheBranchTheFeaturesAllow) {
    SCENE_OR_SKIP(s);
    auto selection = make_selection(*s, grid_tiles());
    ASSERT_TRUE(selection);
    const LodSelectionBuffers buffers = selection->resources->buffers();
    // Small buffers that are just large enough to bind, four vertices of 36 bytes and six indices.
    // Their contents do not matter, because nothing recorded here is ever executed.
    auto vertices = gpu::resources::tracked_create_buffer(s->device(), {"lod draw test vertices", 36 * 4, WGPUBufferUsage_Vertex});
    auto indices = gpu::resources::tracked_create_buffer(s->device(), {"lod draw test indices", 4 * 6, WGPUBufferUsage_Index});
    auto targets =
        gpu::resources::tracked_create_buffer(s->device(), {"lod draw test morph targets", 24 * 4, WGPUBufferUsage_Vertex});
    ASSERT_TRUE(vertices.ok() && indices.ok() && targets.ok());
    ClipmapGeometry clipmap;
    clipmap.vertex_buffer = std::make_shared<const gpu::resources::TrackedBuffer>(std::move(*vertices));
    clipmap.morph_target_buffer = std::make_shared<const gpu::resources::TrackedBuffer>(std::move(*targets));
    clipmap.index_buffer = std::make_shared<const gpu::resources::TrackedBuffer>(std::move(*indices));
    const TerrainGeometryProvider provider = clipmap;
    auto target = gpu::create_texture(s->device(), gpu::texture_2d("lod draw test target", 4, 4,
                                                                   WGPUTextureFormat_RGBA8Unorm,
                                                                   WGPUTextureUsage_RenderAttachment));
    ASSERT_TRUE(target.ok());
    const gpu::TextureView view = gpu::whole_view(*target);

    const std::string no_first_instance =
        "INDIRECT_FIRST_INSTANCE absent; terrain indirect draws are issued as one draw_indexed_indirect per tile in "
        "a CPU loop";
    const std::string no_count =
        "MULTI_DRAW_INDIRECT_COUNT absent; terrain indirect draws are issued as one draw_indexed_indirect per tile "
        "in a CPU loop";
    struct Case {
        bool multi_draw_count, first_instance;
        std::uint32_t max_draws;
        std::uint32_t expected_draws;
        std::optional<std::string> fallback;
    };
    // With both features one call covers all tiles, even for a maximum of 0. Otherwise there is
    // one call per tile up to the maximum, and none for 0. When both features are absent, the
    // missing count is the reason that is reported, and a reason is recorded even if no draw
    // follows.
    const Case cases[] = {
        {true, true, kTiles, 1, std::nullopt},   {true, true, 0, 1, std::nullopt},
        {true, false, kTiles, kTiles, no_first_instance}, {true, false, 0, 0, no_first_instance},
        {false, true, kTiles, kTiles, no_count}, {false, true, 0, 0, no_count},
        {false, false, 5, 5, no_count},          {false, false, 0, 0, no_count},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << c.multi_draw_count << " first instance "
                                          << c.first_instance << " max " << c.max_draws);
        // The recorded degradations outlive a call, so they are cleared for each case; otherwise
        // an entry of the previous case would be counted here.
        clear_degradations();
        // Recorded only: the pass has no pipeline, so it is never finished.
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(s->device(), "lod draw branches");
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, {.label = "lod draw branches", .colors = {{.view = view}}});
        EXPECT_EQ(draw_indirect_buffers(provider, pass, *buffers.indirect_args, *buffers.draw_instances,
                                        *buffers.output_header, c.max_draws, c.multi_draw_count, c.first_instance),
                  c.expected_draws);
        pass.end();
        std::vector<Degradation> recorded = degradations_snapshot();
        if (!c.fallback) {
            EXPECT_TRUE(recorded.empty());
        } else {
            // Exactly one entry, even when 36 separate draws were issued: the fallback is reported
            // once per call and not once per tile.
            ASSERT_EQ(recorded.size(), 1u);
            EXPECT_EQ(recorded[0].kind, "rendering_fallback");
            EXPECT_EQ(recorded[0].name, "terrain_multi_draw_indirect");
            EXPECT_EQ(recorded[0].consequence, *c.fallback);
        }
    }
    // The fallback geometry has no indirect form: one direct draw.
    clear_degradations();
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(s->device(), "lod draw fallback");
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, {.label = "lod draw fallback", .colors = {{.view = view}}});
    // All arguments that would stop or split the indirect form are set, a maximum of 0 and no
    // features, and still one draw is made. As this is the geometry's normal path, no degradation
    // may be recorded.
    EXPECT_EQ(draw_indirect_buffers(FallbackGeometry{3}, pass, *buffers.indirect_args, *buffers.draw_instances,
                                    *buffers.output_header, 0, false, false),
              1u);
    pass.end();
    EXPECT_TRUE(degradations_snapshot().empty());
}

// Each tile of the grid as one quad filling its square of a 48 x 48 target
// (8 pixels a side), whatever the variant; the colour says which instance
// record drew it: red the template's tile number, green 60 x the variant.
constexpr std::string_view kInstanceColours = R"(
struct Out {
    @builtin(position) position: vec4<f32>,
    @location(0) @interpolate(flat) id: vec2<u32>,
}

@vertex
fn vs(@location(0) position: vec3<f32>, @location(1) id: vec2<u32>) -> Out {
    return Out(vec4<f32>(position.xy / 24.0, 0.0, 1.0), id);
}

@fragment
fn fs(in: Out) -> @location(0) vec4<f32> {
    return vec4<f32>(f32(in.id.x - 500u) / 255.0, f32(in.id.y * 60u) / 255.0, 1.0, 1.0);
}
)";

// The selection of the grid under a view that keeps x <= 4 (columns 0 to 3,
// heights ignored), drawn through every branch of the indirect draw the
// device can take: each must draw every kept tile with its own instance
// record, and nothing of the culled columns.
TEST_P(GpuLodSelectionTest, EveryIndirectDrawBranchDrawsEachKeptTileWithItsOwnInstance) {
    // Unlike the branch test above, this one runs the draws and reads the pixels. The selection,
    // the draw arguments, the instance records and the way each branch reaches them all have to
    // agree for a tile to get its colour.
    SCENE_OR_SKIP(s);
    const gpu::Device& device = s->device();
    const std::vector<terrain::clipmap::TileInfo> tiles = grid_tiles();
    auto selector = GpuLodSelector::create(device, grid_settings());
    ASSERT_TRUE(selector.ok());
    std::vector<terrain::clipmap::IndirectDrawTemplate> templates;
    std::vector<terrain::clipmap::ClipmapVertex> vertices;
    std::vector<std::uint32_t> indices;
    for (std::uint32_t t = 0; t < kTiles; ++t) {
        // Four vertices per tile, so tile t starts at vertex 4t. The base is added to the indices
        // themselves, which is why the templates can leave their vertex offset at 0.
        const auto base = static_cast<std::uint32_t>(vertices.size());
        for (const auto& [x, y] : {std::pair{tiles[t].bounds_min[0], tiles[t].bounds_min[1]},
                                   {tiles[t].bounds_max[0], tiles[t].bounds_min[1]},
                                   {tiles[t].bounds_min[0], tiles[t].bounds_max[1]},
                                   {tiles[t].bounds_max[0], tiles[t].bounds_max[1]}}) {
            terrain::clipmap::ClipmapVertex v;
            v.position = {x, y, 0.0f};
            vertices.push_back(v);
        }
        for (std::uint32_t lod = 0; lod <= kMaxLod; ++lod) {
            // The first index is taken before the six indices are appended, so it points at their
            // start. Each variant gets a range of its own although the shape is the same: tile 2
            // in variant 1 starts at (2 * 4 + 1) * 6 = 54.
            templates.push_back({6, static_cast<std::uint32_t>(indices.size()), 0, 500u + t});
            // The corners were added as lower left, lower right, upper left, upper right. Both
            // triangles, 0 1 2 and 2 1 3, turn the same way and share the diagonal, so the quad
            // has no gap.
            for (std::uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u}) indices.push_back(base + i);
        }
    }
    auto resources = (*selector)->create_draw_resources(device, tiles, templates);
    ASSERT_TRUE(resources.ok()) << resources.error().full_text();
    auto vertex_buffer = gpu::resources::tracked_create_buffer_init(
        device, {"lod branch vertices", gpu::bytes_of(std::span<const terrain::clipmap::ClipmapVertex>(vertices)),
                 WGPUBufferUsage_Vertex});
    auto index_buffer = gpu::resources::tracked_create_buffer_init(
        device, {"lod branch indices", gpu::bytes_of(std::span<const std::uint32_t>(indices)), WGPUBufferUsage_Index});
    ASSERT_TRUE(vertex_buffer.ok() && index_buffer.ok());
    ClipmapGeometry clipmap;
    clipmap.vertex_buffer = std::make_shared<const gpu::resources::TrackedBuffer>(std::move(*vertex_buffer));
    clipmap.index_buffer = std::make_shared<const gpu::resources::TrackedBuffer>(std::move(*index_buffer));
    const TerrainGeometryProvider provider = clipmap;

    auto module = gpu::create_shader_module(device, "lod branch colours", kInstanceColours);
    ASSERT_TRUE(module.ok()) << module.error().display();
    gpu::RenderPipelineSpec spec;
    spec.label = "lod branch colours";
    spec.vertex = {*module, "vs"};
    // The first layout steps per vertex through 36-byte vertices and reads the position at their
    // start. The second steps per instance through the 80-byte records and reads two words at
    // offset 64, just behind the matrix: the tile number and the variant.
    spec.vertex_buffers = {
        gpu::VertexBufferLayout{36, WGPUVertexStepMode_Vertex, {{WGPUVertexFormat_Float32x3, 0, 0}}},
        gpu::VertexBufferLayout{80, WGPUVertexStepMode_Instance, {{WGPUVertexFormat_Uint32x2, 64, 1}}}};
    spec.fragment = gpu::ShaderStage{*module, "fs"};
    spec.targets = {{.format = WGPUTextureFormat_RGBA8Unorm}};
    auto pipeline = gpu::create_render_pipeline(device, spec);
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();

    // x_ndc = (x + 10) / 14: the right plane keeps x <= 4.
    LodEncodeInputs inputs;
    // Only the selection uses this matrix; the shader has its own scaling by 24. Column 3 spans x
    // = 0 to 8 and is cut by the plane at 4, yet it is kept and drawn at full width.
    inputs.view_proj = render::camera::Mat4::identity();
    // Checked at the edges: x = -24 gives -14 / 14 = -1 and x = 4 gives 14 / 14 = 1. Column 4
    // begins at x = 8 and falls outside.
    inputs.view_proj.at(0, 0) = 1.0f / 14.0f;
    inputs.view_proj.at(0, 3) = 10.0f / 14.0f;
    inputs.view_proj.at(1, 1) = 1.0f / 24.0f;
    // With a zero factor and an offset of 0.5, every height lands in the middle of the depth
    // range. That is why tile 7, culled in the other views, is drawn here.
    inputs.view_proj.at(2, 2) = 0.0f;
    inputs.view_proj.at(2, 3) = 0.5f;
    // With the camera at the origin a tile's distance is just the length of its centre, which is
    // how the expected variant is worked out below.
    inputs.camera_pos = {0.0f, 0.0f, 0.0f};

    const IndirectDrawFeatures device_features =
        IndirectDrawFeatures::from(gpu::optional_features_in(gpu::device_features(device)));
    constexpr std::uint32_t kSize = 48;
    for (const auto& [multi_draw_count, first_instance] :
         {std::pair{true, true}, {true, false}, {false, true}, {false, false}}) {
        const std::string branch = std::string(multi_draw_count ? "count" : "loop") +
                                   (first_instance ? "_first_instance" : "_rebinding");
        SCOPED_TRACE(branch);
        // Branches the device lacks the features for are passed over, since these draws are
        // executed. The last pair needs neither feature and therefore runs on every device.
        if ((multi_draw_count && !device_features.multi_draw_indirect_count) ||
            (first_instance && !device_features.first_instance))
            continue;
        // Has to equal the flag given to the draw below. The selection writes first instance k or
        // 0 accordingly; if the two disagreed, draws would fetch the wrong instance record or use
        // a feature that is absent.
        inputs.first_instance_supported = first_instance;
        auto target = gpu::create_texture(device, gpu::texture_2d("lod branch target", kSize, kSize,
                                                                  WGPUTextureFormat_RGBA8Unorm,
                                                                  WGPUTextureUsage_RenderAttachment |
                                                                      WGPUTextureUsage_CopySrc));
        ASSERT_TRUE(target.ok());
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "lod branch");
        const auto ticket = (*selector)->encode_indirect_in_space(s->queue(), encoder, **resources, std::nullopt,
                                                                   inputs, 1);
        const LodSelectionBuffers buffers = (*resources)->buffers();
        {
            // The inner scope ends the pass before the encoder is finished; WebGPU does not accept
            // an encoder that still has a pass open. The clear colour has no blue, while each
            // drawn tile has full blue, so an undrawn pixel cannot pass for a tile.
            gpu::RenderPass pass = gpu::begin_render_pass(
                encoder, {.label = "lod branch",
                          .colors = {{.view = gpu::whole_view(*target), .clear = gpu::Color{0, 0, 0, 1}}}});
            pass.set_pipeline(*pipeline);
            draw_indirect_buffers(provider, pass, *buffers.indirect_args, *buffers.draw_instances,
                                  *buffers.output_header, buffers.tile_capacity, multi_draw_count, first_instance);
        }
        auto commands = gpu::finish_commands(device, encoder);
        ASSERT_TRUE(commands.ok()) << commands.error().display();
        // Waits for the draws to finish before the slot is given back and the selection's buffers
        // are used again for the next branch.
        gpu::poll_until(device, gpu::submit(s->queue(), {&*commands}));
        if (ticket) (*resources)->readbacks.cancel(*ticket);  // never mapped: the slot is given back
        auto pixels = gpu::read_texture(device, s->queue(), *target, 4);
        ASSERT_TRUE(pixels.ok()) << pixels.error().display();
        // Saved before the comparison, so the picture of a branch that goes wrong is there to look
        // at.
        testing::save_terrain_test_png("lod_branch_" + branch + ".png", *pixels, kSize, kSize);

        // Counts instead of checking pixel by pixel, so a broken branch gives one message and not
        // up to 2304.
        std::size_t wrong = 0;
        for (std::uint32_t py = 0; py < kSize; ++py) {
            for (std::uint32_t px = 0; px < kSize; ++px) {
                // Pixel rows run downwards while y runs upwards. Pixel (17, 40) lies in column 2
                // and row 5 - 5 = 0, which is tile 2.
                const std::uint32_t column = px / 8, row = 5 - py / 8;  // row 0 at the bottom (y = -24)
                const std::uint32_t t = row * kGrid + column;
                std::array<std::uint8_t, 4> expected{0, 0, 0, 255};
                if (column <= 3) {
                    const auto& c = tiles[t].camera_relative_center;
                    const std::uint32_t lod = select_lod(std::hypot(c[0], c[1]), grid_settings());
                    // Tile 2 has its centre at (-4, -20), 20.4 units away, so variant 2 and the
                    // colour (2, 120, 255). The largest values, 35 for the tile and 3 * 60 = 180
                    // for the variant, fit a byte, so no two tiles or variants share a colour.
                    expected = {static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(lod * 60), 255, 255};
                }
                const std::uint8_t* got = &(*pixels)[(std::size_t(py) * kSize + px) * 4];
                // An exact comparison works because the shader writes n / 255, which an 8-bit
                // normalised target stores as n again.
                if (!std::equal(expected.begin(), expected.end(), got)) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// A TEST_P suite has no tests to run until it is instantiated with its parameters; this line
// supplies the backends that GetParam() returns.
QV_GPU_TEST_ON_BACKENDS(GpuLodSelectionTest);

}  // namespace
}  // namespace qv::terrain::renderer
