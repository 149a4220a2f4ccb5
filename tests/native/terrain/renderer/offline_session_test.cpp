// The offline accumulation session on the process GPU context: every call
// that arrives while a metrics read waits for its readback is refused and
// the session comes back whole; begin refuses what no sample could render
// before it builds anything; a batch is one render capture whose
// shader-contract observations carry the batch's label.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "repro/certificate/capture.hpp"
#include "foundation/core/runtime_contracts.hpp"
#include "gpu/webgpu/device.hpp"
#include "render/lighting/gpu/ibl_wrapper.hpp"
#include "render/material/material_set.hpp"
#include "terrain/renderer/aov_render.hpp"
#include "terrain/renderer/offline_session.hpp"
#include "terrain/renderer/one_shot.hpp"
#include "terrain/renderer/renderer.hpp"

namespace qv::terrain::renderer {
namespace {

constexpr std::uint32_t kOfflineGrid = 16;

// One renderer for the binary, on the process context: the environment
// maps of the one-shot and offline entries live on that device, so the
// shared test scene cannot serve here. Null when this machine has none the
// terrain can live with.
TerrainRenderer* offline_renderer() {
    static auto* renderer = [] {
        auto made = TerrainRenderer::create();
        return made ? new TerrainRenderer(std::move(*made)) : nullptr;
    }();
    return renderer;
}

// A ramp seen from the south at 16 x 12 pixels.
terrain::params::TerrainParams offline_view() {
    terrain::params::TerrainParams p;
    p.size_px = {16, 12};
    p.camera_mode = "mesh:zup";
    p.terrain_span = 1.0f;
    p.z_scale = 0.5f;
    p.cam_radius = 1.5f;
    p.cam_theta_deg = 50.0f;
    p.cam_phi_deg = -90.0f;
    p.fov_y_deg = 45.0f;
    p.clip = {0.05f, 20.0f};
    p.decoded.clamp.height_range = {0.0f, 1.0f};
    return p;
}

std::vector<float> offline_ramp() {
    std::vector<float> h(kOfflineGrid * kOfflineGrid);
    for (std::uint32_t i = 0; i < h.size(); ++i) h[i] = float(i % kOfflineGrid) / float(kOfflineGrid - 1);
    return h;
}

class OfflineSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer_ = offline_renderer();
        if (renderer_ == nullptr) GTEST_SKIP() << "no terrain renderer on this machine";
        auto set = render::material::MaterialSet::custom({0.6f, 0.6f, 0.6f}, 0.0f, 0.8f);
        ASSERT_TRUE(set.ok()) << set.error().full_text();
        materials_.emplace(std::move(*set));
        ASSERT_TRUE(end_offline_accumulation(scene()).ok());
    }
    void TearDown() override {
        if (renderer_ != nullptr) (void)end_offline_accumulation(scene());
    }

    TerrainScene& scene() { return renderer_->scene(); }

    OfflineBeginRequest request(const terrain::params::TerrainParams& params, const std::vector<float>& heights,
                                std::uint32_t rows = kOfflineGrid, std::uint32_t columns = kOfflineGrid) {
        OfflineBeginRequest r;
        r.material_set = &*materials_;
        r.environment = &environment_;
        r.params = &params;
        r.heightmap = {.values = heights, .rows = rows, .columns = columns};
        r.jitter_sequence_samples = 4;
        return r;
    }

    OneShotRender one_shot(const terrain::params::TerrainParams& params, const std::vector<float>& heights) {
        return {.material_set = &*materials_,
                .environment = &environment_,
                .params = &params,
                .heightmap = {.values = heights, .rows = kOfflineGrid, .columns = kOfflineGrid}};
    }

    TerrainRenderer* renderer_ = nullptr;
    std::optional<render::material::MaterialSet> materials_;
    render::lighting::IBL environment_ = render::lighting::IBL::neutral_ridev();
};

template <class T>
std::string offline_message_of(const Result<T>& result) {
    return result.ok() ? std::string("(succeeded)") : result.error().full_text();
}

TEST_F(OfflineSessionTest, CallsWhileAMetricsReadWaitsAreRefusedAndTheSessionComesBackWhole) {
    const terrain::params::TerrainParams params = offline_view();
    const std::vector<float> heights = offline_ramp();
    ASSERT_TRUE(begin_offline_accumulation(scene(), request(params, heights)).ok());
    // The offline kernels come with a scene's first session.
    EXPECT_TRUE(scene().offline.accumulate && scene().offline.tonemap);
    ASSERT_TRUE(accumulate_batch(scene(), 1).ok());
    auto hdr = upload_hdr_frame(scene(), std::vector<std::int64_t>{1, 1, 3}, std::vector<float>{1.0f, 1.0f, 1.0f}, 1, 1);
    ASSERT_TRUE(hdr.ok());

    const std::string busy = kOfflineSessionBusyMessage;
    struct Call {
        const char* name;
        std::function<std::string()> run;
        std::string refusal;
    };
    const std::vector<Call> calls = {
        {"one-shot render", [&] { return offline_message_of(render_one_shot(scene(), one_shot(params, heights))); },
         kOfflineSessionActiveMessage},
        {"AOV render", [&] { return offline_message_of(render_with_aov(scene(), one_shot(params, heights))); },
         kOfflineSessionActiveMessage},
        {"begin", [&] { return offline_message_of(begin_offline_accumulation(scene(), request(params, heights))); },
         "An offline accumulation session is already active."},
        {"end", [&] { return offline_message_of(end_offline_accumulation(scene())); }, busy},
        {"batch", [&] { return offline_message_of(accumulate_batch(scene(), 1)); }, busy},
        {"metrics", [&] { return offline_message_of(read_accumulation_metrics(scene(), 1.0f, 2, [](auto& body) { body(); })); },
         busy},
        {"resolve", [&] { return offline_message_of(resolve_offline_hdr(scene())); }, busy},
        {"tone map", [&] { return offline_message_of(tonemap_offline_hdr(scene(), *hdr)); }, busy},
    };
    // Each call runs where another thread's would: inside the wait.
    std::vector<std::string> refusals;
    const auto metrics = read_accumulation_metrics(scene(), 1.0f, 2, [&](const std::function<void()>& body) {
        for (const Call& call : calls) refusals.push_back(call.run());
        body();
    });
    ASSERT_TRUE(metrics.ok()) << metrics.error().full_text();
    EXPECT_EQ(metrics->total_samples, 1u);
    ASSERT_EQ(refusals.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(refusals[i], calls[i].refusal) << calls[i].name;

    // The same session goes on, and the calls work again once it is back.
    auto next = accumulate_batch(scene(), 1);
    ASSERT_TRUE(next.ok()) << next.error().full_text();
    EXPECT_EQ(next->total_samples, 2u);
    EXPECT_TRUE(resolve_offline_hdr(scene()).ok());
    ASSERT_TRUE(end_offline_accumulation(scene()).ok());
    EXPECT_FALSE(offline_session_active(scene()));
}

TEST_F(OfflineSessionTest, BeginRefusesWhatNoSampleCouldRenderBeforeBuildingAnything) {
    const std::vector<float> heights = offline_ramp();
    const std::vector<float> mask_3x3(9, 1.0f);
    const std::vector<float> out_of_range(kOfflineGrid * kOfflineGrid, 1.5f);
    auto physical = [](terrain::params::TerrainParams p) {
        p.water_optics.mode = terrain::params::WaterOpticsModeNative::Physical;
        return p;
    };
    terrain::params::TerrainParams screen = physical(offline_view());
    screen.camera_mode = "screen";
    terrain::params::TerrainParams no_size = offline_view();
    no_size.size_px = {0, 12};

    struct Case {
        const char* name;
        terrain::params::TerrainParams params;
        std::uint32_t rows, columns;
        std::optional<FloatGrid> mask;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"empty heightmap", offline_view(), 0, 0, std::nullopt, "Heightmap dimensions must be > 0"},
        {"physical water, screen camera", screen, kOfflineGrid, kOfflineGrid, FloatGrid{out_of_range, kOfflineGrid, kOfflineGrid},
         "physical water optics currently requires a mesh camera"},
        {"physical 3x3 mask on 16x16 heights", physical(offline_view()), kOfflineGrid, kOfflineGrid, FloatGrid{mask_3x3, 3, 3},
         "physical water mask must be finite, in [0, 1], and match heightmap"},
        // Never made by the bindings; a mask is read by its own shape only.
        {"mask whose values do not fill it", offline_view(), kOfflineGrid, kOfflineGrid, FloatGrid{mask_3x3, kOfflineGrid, kOfflineGrid},
         "Water mask values do not match its dimensions"},
        {"no output size", no_size, kOfflineGrid, kOfflineGrid, std::nullopt, "size_px must be non-zero to render, got (0, 12)"},
    };
    for (const Case& c : cases) {
        OfflineBeginRequest r = request(c.params, c.rows == 0 ? std::vector<float>{} : heights, c.rows, c.columns);
        r.water_mask = c.mask;
        const Result<void> begun = begin_offline_accumulation(scene(), r);
        ASSERT_FALSE(begun.ok()) << c.name;
        EXPECT_EQ(begun.error().full_text(), "Failed to begin offline accumulation: " + c.cause) << c.name;
        EXPECT_FALSE(offline_session_active(scene())) << c.name;
    }
}

TEST_F(OfflineSessionTest, AHeightmapWiderThanTheDevicesTexturesIsRefusedByEveryEntry) {
    // One row one texel wider than any texture the device makes: refused
    // before the heights are copied, by each entry that takes a heightmap.
    auto limits = gpu::device_limits(scene().device());
    ASSERT_TRUE(limits.ok());
    const std::uint32_t columns = limits->max_texture_dimension_2d + 1;
    const std::vector<float> wide(columns, 0.0f);
    const terrain::params::TerrainParams params = offline_view();
    const std::string cause = "Heightmap shape (1, " + std::to_string(columns) +
                              ") exceeds the device's maximum 2D texture dimension " +
                              std::to_string(limits->max_texture_dimension_2d);
    OneShotRender render = one_shot(params, wide);
    render.heightmap.rows = 1;
    render.heightmap.columns = columns;
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"begin", offline_message_of(begin_offline_accumulation(scene(), request(params, wide, 1, columns)))},
        {"one-shot render", offline_message_of(render_one_shot(scene(), render))},
        {"AOV render", offline_message_of(render_with_aov(scene(), render))},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.message.ends_with(cause)) << c.name << ": " << c.message;
    EXPECT_FALSE(offline_session_active(scene()));
}

TEST_F(OfflineSessionTest, ABatchIsOneCaptureWhoseObservationsCarryItsLabel) {
    const terrain::params::TerrainParams params = offline_view();
    const std::vector<float> heights = offline_ramp();
    ASSERT_TRUE(begin_offline_accumulation(scene(), request(params, heights)).ok());
    ASSERT_TRUE(accumulate_batch(scene(), 2).ok());
    EXPECT_EQ(repro::certificate::capture_depth(), 0u) << "the batch's capture is finished";
    const std::vector<RuntimeContractObservation> observations = last_observations();
    ASSERT_EQ(observations.size(), 2u) << "one observation for each sample's frame";
    for (const RuntimeContractObservation& o : observations) EXPECT_EQ(o.scene, "terrain.accumulate_batch");
    const std::vector<repro::certificate::PassRecord> passes = repro::certificate::recorded_passes();
    ASSERT_FALSE(passes.empty());
    EXPECT_EQ(passes.back(), (repro::certificate::PassRecord{"terrain.offline.accumulate_batch", 0.0, 2}));

    // A refused batch leaves no capture open.
    ASSERT_TRUE(end_offline_accumulation(scene()).ok());
    EXPECT_EQ(offline_message_of(accumulate_batch(scene(), 1)), "No offline accumulation session is active");
    EXPECT_EQ(repro::certificate::capture_depth(), 0u);
}

// The one-shot and AOV renders each label the shader-contract observation
// of their frame with their own entry point.
TEST_F(OfflineSessionTest, EachRenderEntryLabelsItsFramesObservations) {
    const terrain::params::TerrainParams params = offline_view();
    const std::vector<float> heights = offline_ramp();
    struct Entry {
        const char* label;
        std::function<bool()> render;
    };
    const std::vector<Entry> entries = {
        {"terrain.render_internal", [&] { return render_one_shot(scene(), one_shot(params, heights)).ok(); }},
        {"terrain.render_internal_with_aov", [&] { return render_with_aov(scene(), one_shot(params, heights)).ok(); }},
    };
    for (const Entry& entry : entries) {
        replace_last_observations({});
        ASSERT_TRUE(entry.render()) << entry.label;
        const std::vector<RuntimeContractObservation> observations = last_observations();
        ASSERT_EQ(observations.size(), 1u) << entry.label;
        EXPECT_EQ(observations[0].scene, entry.label);
    }
}

}  // namespace
}  // namespace qv::terrain::renderer
