// Keeping the CPU visibility oracle in step with frames: which frames keep
// one, how a frame whose tiles the GPU selects waits for the selection's
// readback (a pending rebuild that the oracle's readers complete), and what
// a frame whose camera sees no terrain leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "terrain/clipmap/lod_records.hpp"
#include "terrain/frame_compiler/camera_mode.hpp"
#include "terrain/renderer/inputs/clipmap/geometry_key.hpp"
#include "terrain/renderer/inputs/geometry.hpp"
#include "terrain/renderer/inputs/visibility_oracle/oracle_query.hpp"
#include "terrain/renderer/inputs/visibility_oracle/oracle_refresh.hpp"

namespace qv::terrain::renderer {
namespace {

using Drained = std::optional<std::pair<LodSelectionResult, std::uint64_t>>;

// A 64 x 48 view from 30 degrees off the zenith onto a flat clipmap of two
// rings, one terrain unit wide, at half its height range.
terrain::params::TerrainParams view_settings(const char* shading, const char* culling) {
    terrain::params::TerrainParams p;
    p.camera_mode = "clipmap:2:8:8:zup";
    p.size_px = {64, 48};
    p.terrain_span = 1.0f;
    p.z_scale = 0.3f;
    p.cam_radius = 1.6f;
    p.cam_theta_deg = 30.0f;
    p.clip = {0.016f, 6.4f};
    p.shading = shading;
    p.culling = culling;
    return p;
}

struct Frame {
    terrain::params::TerrainParams settings;
    std::vector<float> heights = std::vector<float>(81, 0.5f);  // 9 x 9
    std::optional<TerrainGeometryProvider> provider;
    CpuVisibilityOracleSlot slot;

    Frame(const char* shading, const char* culling) : settings(view_settings(shading, culling)) {
        const auto config = *terrain::frame_compiler::clipmap_camera_config(settings.camera_mode);
        auto key = flat_clipmap_geometry_key(settings, config,
                                             unstreamed_ring_readiness(config.ring_count, std::nullopt), {0, 0}, 1);
        auto geometry = build_clipmap_geometry_records(settings, config, std::move(key), heights, 9, 9);
        EXPECT_TRUE(geometry.ok()) << geometry.error().message();
        provider = std::move(*geometry);
    }
    const ClipmapGeometry& geometry() const { return std::get<ClipmapGeometry>(*provider); }
    Result<void> refresh(std::optional<std::span<const terrain::clipmap::TileInfo>> tiles = std::nullopt) {
        return refresh_cpu_visibility_oracle(slot, provider, settings, {heights, 9, 9}, tiles);
    }
    std::optional<std::uint64_t> pending_ticket() {
        return slot.pending ? std::optional(slot.pending->ticket) : std::nullopt;
    }
};

// A drain that records the tickets asked for and answers from a script.
struct ScriptedDrain {
    std::vector<std::optional<std::uint64_t>> asked;
    std::vector<Result<Drained>> answers;
    LodSelectionDrain function() {
        return [this](std::optional<std::uint64_t> wanted) -> Result<Drained> {
            asked.push_back(wanted);
            if (answers.empty()) return Drained();
            Result<Drained> answer = std::move(answers.front());
            answers.erase(answers.begin());
            return answer;
        };
    }
};

TEST(VisibilityOracleRefreshTest, ForwardShadingNeverKeepsAnOracle) {
    for (const char* culling : {"none", "frustum"}) {
        Frame frame("forward", culling);
        const std::vector<terrain::clipmap::TileInfo> tiles{frame.geometry().tiles.front()};
        ASSERT_TRUE(frame.refresh().ok());
        EXPECT_FALSE(frame.slot.oracle.has_value()) << culling;
        ASSERT_TRUE(frame.refresh(tiles).ok());
        EXPECT_FALSE(frame.slot.oracle.has_value()) << culling;
    }
}

TEST(VisibilityOracleRefreshTest, WithoutCullingTheWholeBaseMeshIsSeenAsTileZero) {
    Frame frame("visibility", "none");
    ASSERT_TRUE(frame.refresh().ok());
    ASSERT_TRUE(frame.slot.oracle.has_value());
    EXPECT_EQ(frame.slot.oracle->lod_comparison, "null");
    // The camera looks at the terrain's centre: the image centre shows it,
    // and with one draw of the whole mesh every identity is in tile 0.
    const auto centre = query_visibility_oracle(*frame.slot.oracle, 32, 24);
    ASSERT_TRUE(centre.has_value());
    EXPECT_EQ(centre->tile_id, 0u);
    for (const auto& id : frame.slot.oracle->identities) ASSERT_EQ(id.tile_id, 0u);
    EXPECT_LT(centre->triangle_id, frame.geometry().base_index_count / 3);
}

TEST(VisibilityOracleRefreshTest, AGpuSelectedFrameWaitsForItsReadbackAndReadersCompleteIt) {
    Frame frame("visibility", "frustum");
    // The geometry preparation has no tiles yet: no oracle.
    ASSERT_TRUE(frame.refresh().ok());
    EXPECT_FALSE(frame.slot.oracle.has_value());

    // After submission the readback of ticket 7 is not back: pending.
    ScriptedDrain drain;
    ASSERT_TRUE(refresh_cpu_visibility_oracle_from_gpu_selection(frame.slot, frame.provider, frame.settings,
                                                                 frame.heights, 9, 9, true, 7, drain.function())
                    .ok());
    EXPECT_EQ(frame.pending_ticket(), 7u);
    EXPECT_FALSE(frame.slot.oracle.has_value());

    // A reader completes it: waits for the GPU, drains ticket 7 and builds
    // from the drained tiles (here the first tile record at level 1).
    terrain::clipmap::TileInfo selected = frame.geometry().tiles.front();
    selected.selected_lod = 1;
    drain.answers.push_back(Drained(std::pair(LodSelectionResult{{selected}, 0, 0}, 7u)));
    int waits = 0;
    ASSERT_TRUE(resolve_pending_cpu_visibility_oracle(frame.slot, frame.provider, [&] { ++waits; },
                                                      drain.function())
                    .ok());
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(drain.asked, (std::vector<std::optional<std::uint64_t>>{7u, 7u}));
    EXPECT_FALSE(frame.pending_ticket().has_value());
    ASSERT_TRUE(frame.slot.oracle.has_value());
    const std::uint32_t template_tile = frame.geometry().templates[1].tile_id;
    const auto expected = *render::picking::decode_visibility_id(render::picking::pack_visibility_id(template_tile, 1, 0));
    ASSERT_FALSE(frame.slot.oracle->identities.empty());
    for (const auto& id : frame.slot.oracle->identities) ASSERT_EQ(id.tile_id, expected.tile_id);
    // The evidence names the submitted tile and says whether the CPU chose
    // the same (it selects every tile of this view, so it does not).
    EXPECT_NE(frame.slot.oracle->lod_comparison.find(R"("submitted_equals_cpu":false)"), std::string::npos);
    EXPECT_NE(frame.slot.oracle->lod_comparison.find(R"("submitted_tiles":[[)" +
                                                     std::to_string(selected.tile_id) + ",1]]"),
              std::string::npos);

    // Nothing pending: no wait, no drain.
    ASSERT_TRUE(resolve_pending_cpu_visibility_oracle(frame.slot, frame.provider, [&] { ++waits; },
                                                      drain.function())
                    .ok());
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(drain.asked.size(), 2u);
}

TEST(VisibilityOracleRefreshTest, AReadbackAlreadyBackRebuildsAtOnceAndErrorsKeepTheOracle) {
    Frame frame("visibility", "frustum");
    const std::vector<terrain::clipmap::TileInfo> cpu = frame.geometry().tiles;
    ScriptedDrain drain;
    drain.answers.push_back(Drained(std::pair(LodSelectionResult{{frame.geometry().tiles.front()}, 0, 0}, 3u)));
    ASSERT_TRUE(refresh_cpu_visibility_oracle_from_gpu_selection(frame.slot, frame.provider, frame.settings,
                                                                 frame.heights, 9, 9, true, 3, drain.function())
                    .ok());
    ASSERT_TRUE(frame.slot.oracle.has_value());
    const std::size_t triangles = frame.slot.oracle->triangles.size();

    // A failing drain is the frame's error; the oracle stays.
    drain.answers.push_back(unexpected(Error::readback("LOD selection callback dropped")));
    const auto failed = refresh_cpu_visibility_oracle_from_gpu_selection(
        frame.slot, frame.provider, frame.settings, frame.heights, 9, 9, true, 4, drain.function());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "LOD selection callback dropped");
    ASSERT_TRUE(frame.slot.oracle.has_value());
    EXPECT_EQ(frame.slot.oracle->triangles.size(), triangles);
}

TEST(VisibilityOracleRefreshTest, APendingRebuildIsDroppedByAnyRefreshAndByAFrameThatWantsNoTicket) {
    Frame frame("visibility", "frustum");
    ScriptedDrain drain;
    const auto leave_pending = [&](std::uint64_t ticket) {
        ASSERT_TRUE(refresh_cpu_visibility_oracle_from_gpu_selection(
                        frame.slot, frame.provider, frame.settings, frame.heights, 9, 9, true, ticket,
                        drain.function())
                        .ok());
    };
    leave_pending(1);
    leave_pending(2);  // replaces the first
    EXPECT_EQ(frame.pending_ticket(), 2u);
    ASSERT_TRUE(frame.refresh().ok());
    EXPECT_FALSE(frame.pending_ticket().has_value());

    leave_pending(5);
    // A frame that submitted no selection wants no ticket: the drain only
    // consumes what is back, and the pending rebuild goes.
    ASSERT_TRUE(refresh_cpu_visibility_oracle_from_gpu_selection(frame.slot, frame.provider, frame.settings,
                                                                 frame.heights, 9, 9, false, 6, drain.function())
                    .ok());
    EXPECT_EQ(drain.asked.back(), std::nullopt);
    EXPECT_FALSE(frame.pending_ticket().has_value());
}

TEST(VisibilityOracleRefreshTest, ACameraThatSeesNoTerrainLeavesAnEmptyOracleForTheFrame) {
    Frame frame("visibility", "none");
    ASSERT_TRUE(frame.refresh().ok());
    ASSERT_TRUE(frame.slot.oracle.has_value());
    ASSERT_FALSE(frame.slot.oracle->triangles.empty());

    // Look at a point far off the terrain.
    frame.settings.cam_target = {100.0f, 100.0f, 0.0f};
    const Result<void> refreshed = frame.refresh();
    ASSERT_FALSE(refreshed.ok());
    EXPECT_EQ(refreshed.error().message(), "visibility oracle has no triangles inside the WebGPU clip volume");
    // The refresh alone keeps the previous oracle...
    ASSERT_TRUE(frame.slot.oracle.has_value());
    EXPECT_FALSE(frame.slot.oracle->triangles.empty());
    // ...but the frame goes on with an oracle that sees nothing, so no pick
    // answers with the previous frame's terrain.
    ASSERT_TRUE(refresh_cpu_visibility_oracle_for_frame(frame.slot, frame.refresh()).ok());
    ASSERT_TRUE(frame.slot.oracle.has_value());
    EXPECT_TRUE(frame.slot.oracle->triangles.empty());
    EXPECT_FALSE(query_visibility_oracle(*frame.slot.oracle, 32, 24).has_value());
    // Other failures still fail the frame.
    const auto other = refresh_cpu_visibility_oracle_for_frame(
        frame.slot, unexpected(Error::render("clipmap fallback draw exceeds its index buffer")));
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().message(), "clipmap fallback draw exceeds its index buffer");
}

// Frames that leave the oracle for its first reader: what the reader builds
// is what an immediate rebuild of the latest frame would have left, on the
// geometry and heights that frame drew.

void expect_same_oracle(const CpuVisibilityOracle& got, const CpuVisibilityOracle& want, const char* name) {
    EXPECT_EQ(got.vertices, want.vertices) << name;
    EXPECT_EQ(got.triangles, want.triangles) << name;
    EXPECT_EQ(got.identities, want.identities) << name;
    EXPECT_EQ(got.lod_comparison, want.lod_comparison) << name;
    EXPECT_EQ(got.hierarchy.nodes.size(), want.hierarchy.nodes.size()) << name;
    EXPECT_EQ(got.hierarchy.indices, want.hierarchy.indices) << name;
}

// Two frames a quarter turn apart, neither read; then one reader.
TEST(VisibilityOracleRefreshTest, AReaderAfterTwoUnreadFramesBuildsOnceAndSeesTheSecond) {
    struct Case {
        const char* name;
        const char* culling;
        bool from_gpu_selection;  // the frame's end with a drained selection, else its geometry preparation
    };
    const Case cases[] = {
        {"whole base mesh", "none", false},
        {"drained GPU selection", "frustum", true},
    };
    for (const Case& c : cases) {
        Frame frame("visibility", c.culling);
        ScriptedDrain drain;
        const std::vector<terrain::clipmap::TileInfo> selected = frame.geometry().tiles;
        const auto leave_unbuilt = [&](float phi, std::uint64_t ticket) {
            frame.settings.cam_phi_deg = phi;
            if (!c.from_gpu_selection) {
                return refresh_cpu_visibility_oracle(frame.slot, frame.provider, frame.settings, {frame.heights, 9, 9},
                                                     std::nullopt, OracleBuildTime::on_first_read);
            }
            drain.answers.push_back(Drained(std::pair(LodSelectionResult{selected, 0, 0}, ticket)));
            return refresh_cpu_visibility_oracle_from_gpu_selection(frame.slot, frame.provider, frame.settings,
                                                                     frame.heights, 9, 9, true, ticket,
                                                                     drain.function(), OracleBuildTime::on_first_read);
        };
        ASSERT_TRUE(leave_unbuilt(0.0f, 1).ok()) << c.name;
        ASSERT_TRUE(leave_unbuilt(90.0f, 2).ok()) << c.name;
        EXPECT_EQ(frame.slot.deferred_builds, 0u) << c.name;
        EXPECT_FALSE(frame.slot.oracle.has_value()) << c.name;
        EXPECT_FALSE(frame.pending_ticket().has_value()) << c.name;

        ASSERT_TRUE(build_unbuilt_cpu_visibility_oracle(frame.slot, frame.provider).ok()) << c.name;
        EXPECT_EQ(frame.slot.deferred_builds, 1u) << c.name;
        ASSERT_TRUE(frame.slot.oracle.has_value()) << c.name;
        // Another read finds it built.
        ASSERT_TRUE(build_unbuilt_cpu_visibility_oracle(frame.slot, frame.provider).ok()) << c.name;
        EXPECT_EQ(frame.slot.deferred_builds, 1u) << c.name;

        // The same as building the second frame at once, and not the first.
        const std::optional<std::span<const terrain::clipmap::TileInfo>> tiles =
            c.from_gpu_selection ? std::optional(std::span<const terrain::clipmap::TileInfo>(selected)) : std::nullopt;
        const auto second = build_cpu_visibility_oracle(frame.settings, frame.provider, {frame.heights, 9, 9}, tiles);
        ASSERT_TRUE(second.ok() && second->has_value()) << c.name;
        expect_same_oracle(*frame.slot.oracle, **second, c.name);
        frame.settings.cam_phi_deg = 0.0f;
        const auto first = build_cpu_visibility_oracle(frame.settings, frame.provider, {frame.heights, 9, 9}, tiles);
        ASSERT_TRUE(first.ok() && first->has_value()) << c.name;
        EXPECT_NE(frame.slot.oracle->vertices, (*first)->vertices) << c.name;
    }
}

TEST(VisibilityOracleRefreshTest, AnUnbuiltFrameGivesWayToAnyLaterRefreshAndSurvivesADrainError) {
    Frame frame("visibility", "frustum");
    ScriptedDrain drain;
    const std::vector<terrain::clipmap::TileInfo> all = frame.geometry().tiles;
    const std::vector<terrain::clipmap::TileInfo> one{all.front()};
    const auto end_frame = [&](std::optional<std::vector<terrain::clipmap::TileInfo>> drained, std::uint64_t ticket) {
        if (drained) drain.answers.push_back(Drained(std::pair(LodSelectionResult{*drained, 0, 0}, ticket)));
        return refresh_cpu_visibility_oracle_from_gpu_selection(frame.slot, frame.provider, frame.settings,
                                                                frame.heights, 9, 9, true, ticket, drain.function(),
                                                                OracleBuildTime::on_first_read);
    };
    ASSERT_TRUE(end_frame(all, 1).ok());
    ASSERT_TRUE(frame.slot.unbuilt.has_value());

    // A failing drain fails the frame and keeps the unbuilt oracle.
    drain.answers.push_back(unexpected(Error::readback("LOD selection callback dropped")));
    const auto failed = end_frame(std::nullopt, 2);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "LOD selection callback dropped");
    ASSERT_TRUE(build_unbuilt_cpu_visibility_oracle(frame.slot, frame.provider).ok());
    const auto whole = build_cpu_visibility_oracle(frame.settings, frame.provider, {frame.heights, 9, 9},
                                                   std::span<const terrain::clipmap::TileInfo>(all));
    ASSERT_TRUE(whole.ok() && whole->has_value());
    expect_same_oracle(*frame.slot.oracle, **whole, "after a drain error");

    // A later frame whose readback is not back leaves a pending rebuild
    // beside the unbuilt frame (what a reader shows when nothing is drained).
    // A reader that drains it builds at once, and the unbuilt frame it
    // supersedes is never rasterised.
    ASSERT_TRUE(end_frame(all, 3).ok());
    ASSERT_TRUE(end_frame(std::nullopt, 4).ok());
    EXPECT_EQ(frame.pending_ticket(), 4u);
    EXPECT_TRUE(frame.slot.unbuilt.has_value());
    drain.answers.push_back(Drained(std::pair(LodSelectionResult{one, 0, 0}, 4u)));
    ASSERT_TRUE(resolve_pending_cpu_visibility_oracle(frame.slot, frame.provider, [] {}, drain.function()).ok());
    EXPECT_FALSE(frame.slot.unbuilt.has_value());
    ASSERT_TRUE(build_unbuilt_cpu_visibility_oracle(frame.slot, frame.provider).ok());
    EXPECT_EQ(frame.slot.deferred_builds, 1u);
    const auto single = build_cpu_visibility_oracle(frame.settings, frame.provider, {frame.heights, 9, 9},
                                                    std::span<const terrain::clipmap::TileInfo>(one));
    ASSERT_TRUE(single.ok() && single->has_value());
    expect_same_oracle(*frame.slot.oracle, **single, "pending after unbuilt");

    // An immediate refresh that keeps no oracle clears an unbuilt one too.
    ASSERT_TRUE(end_frame(all, 5).ok());
    ASSERT_TRUE(frame.refresh().ok());
    EXPECT_FALSE(frame.slot.unbuilt.has_value());
    EXPECT_FALSE(frame.slot.oracle.has_value());
}

TEST(VisibilityOracleRefreshTest, AnUnbuiltFrameKeepsTheGeometryAndHeightsItDrew) {
    struct Case {
        const char* name;
        bool replace_with_fallback;  // else with a clipmap of other rings
    };
    for (const Case c : {Case{"fallback geometry", true}, Case{"another clipmap", false}}) {
        Frame frame("visibility", "none");
        ASSERT_TRUE(refresh_cpu_visibility_oracle(frame.slot, frame.provider, frame.settings, {frame.heights, 9, 9},
                                                  std::nullopt, OracleBuildTime::on_first_read)
                        .ok());
        const auto drawn = build_cpu_visibility_oracle(frame.settings, frame.provider, {frame.heights, 9, 9},
                                                       std::nullopt);
        ASSERT_TRUE(drawn.ok() && drawn->has_value()) << c.name;
        // The frame's heights are its own copy.
        std::fill(frame.heights.begin(), frame.heights.end(), 0.9f);

        // The scene replaces its geometry: the unbuilt oracle takes the
        // replaced records, without the device's resources.
        keep_geometry_for_unbuilt_cpu_visibility_oracle(frame.slot, frame.provider);
        EXPECT_FALSE(frame.provider.has_value()) << c.name;
        ASSERT_TRUE(frame.slot.unbuilt && frame.slot.unbuilt->replaced_geometry) << c.name;
        const auto& kept = std::get<ClipmapGeometry>(*frame.slot.unbuilt->replaced_geometry);
        EXPECT_FALSE(kept.lod_resources || kept.selector || kept.vertex_buffer) << c.name;
        if (c.replace_with_fallback) {
            frame.provider = FallbackGeometry{6};
        } else {
            Frame other("visibility", "none");
            other.settings.camera_mode = "clipmap:1:4:4:zup";
            const auto config = *terrain::frame_compiler::clipmap_camera_config(other.settings.camera_mode);
            auto key = flat_clipmap_geometry_key(other.settings, config,
                                                 unstreamed_ring_readiness(config.ring_count, std::nullopt), {0, 0}, 2);
            auto geometry = build_clipmap_geometry_records(other.settings, config, std::move(key), other.heights, 9, 9);
            ASSERT_TRUE(geometry.ok()) << geometry.error().message();
            frame.provider = std::move(*geometry);
        }
        // A second replacement keeps the first records.
        std::optional<TerrainGeometryProvider> later = FallbackGeometry{3};
        keep_geometry_for_unbuilt_cpu_visibility_oracle(frame.slot, later);
        EXPECT_TRUE(later.has_value()) << c.name;

        ASSERT_TRUE(build_unbuilt_cpu_visibility_oracle(frame.slot, frame.provider).ok()) << c.name;
        ASSERT_TRUE(frame.slot.oracle.has_value()) << c.name;
        expect_same_oracle(*frame.slot.oracle, **drawn, c.name);
        EXPECT_FALSE(frame.slot.unbuilt.has_value()) << c.name;
    }
}

TEST(VisibilityOracleRefreshTest, UnbuiltFramesFailOrSeeNothingAsImmediateRebuildsDo) {
    // A camera that sees no terrain: the frame goes on, and its reader finds
    // an oracle without triangles, not the previous frame's.
    {
        Frame frame("visibility", "none");
        ASSERT_TRUE(frame.refresh().ok());
        frame.settings.cam_target = {100.0f, 100.0f, 0.0f};
        ASSERT_TRUE(refresh_cpu_visibility_oracle_for_frame(
                        frame.slot, refresh_cpu_visibility_oracle(frame.slot, frame.provider, frame.settings,
                                                                  {frame.heights, 9, 9}, std::nullopt,
                                                                  OracleBuildTime::on_first_read))
                        .ok());
        ASSERT_FALSE(frame.slot.oracle->triangles.empty());  // not built yet
        ASSERT_TRUE(build_unbuilt_cpu_visibility_oracle(frame.slot, frame.provider).ok());
        ASSERT_TRUE(frame.slot.oracle.has_value());
        EXPECT_TRUE(frame.slot.oracle->triangles.empty());
        EXPECT_FALSE(query_visibility_oracle(*frame.slot.oracle, 32, 24).has_value());
    }
    // Broken geometry fails the frame itself, at once or not, and the
    // previous oracle stays.
    struct Case {
        const char* name;
        const char* culling;
        void (*break_geometry)(ClipmapGeometry&);
        const char* message;
    };
    const Case cases[] = {
        {"base draw past the indices", "none",
         [](ClipmapGeometry& g) { g.base_index_count = static_cast<std::uint32_t>(g.mesh.indices.size()) + 3; },
         "clipmap fallback draw exceeds its index buffer"},
        {"index past the vertices", "none",
         [](ClipmapGeometry& g) { g.mesh.indices[4] = static_cast<std::uint32_t>(g.mesh.vertices.size()); },
         nullptr},
        {"template past the indices", "frustum",
         [](ClipmapGeometry& g) { g.templates[0].index_count = static_cast<std::uint32_t>(g.mesh.indices.size()) + 3; },
         "visibility oracle draw template leaves the index buffer"},
    };
    for (const Case& c : cases) {
        for (const OracleBuildTime when : {OracleBuildTime::now, OracleBuildTime::on_first_read}) {
            Frame frame("visibility", c.culling);
            std::vector<terrain::clipmap::TileInfo> first{frame.geometry().tiles.front()};
            first.front().selected_lod = 0;  // drawn by the first template
            const auto tiles = std::string(c.culling) == "frustum"
                                   ? std::optional(std::span<const terrain::clipmap::TileInfo>(first))
                                   : std::nullopt;
            ASSERT_TRUE(frame.refresh(tiles).ok()) << c.name;
            const std::size_t before = frame.slot.oracle->triangles.size();
            auto& geometry = std::get<ClipmapGeometry>(*frame.provider);
            c.break_geometry(geometry);
            const std::string message =
                c.message ? c.message
                          : "visibility oracle index " + std::to_string(geometry.mesh.vertices.size()) +
                                " is out of bounds";
            const auto failed = refresh_cpu_visibility_oracle(frame.slot, frame.provider, frame.settings,
                                                              {frame.heights, 9, 9}, tiles, when);
            ASSERT_FALSE(failed.ok()) << c.name;
            EXPECT_EQ(failed.error().message(), message) << c.name;
            EXPECT_FALSE(frame.slot.unbuilt.has_value()) << c.name;
            ASSERT_TRUE(frame.slot.oracle.has_value()) << c.name;
            EXPECT_EQ(frame.slot.oracle->triangles.size(), before) << c.name;
        }
    }
}

}  // namespace
}  // namespace qv::terrain::renderer
