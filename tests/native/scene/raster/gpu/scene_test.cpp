// The scene record on the process GPU context: what construction builds,
// how effect families take part in a frame and in the statistics, and that
// a failed change of the sample count leaves the previous one working.
#include "scene/raster/gpu/scene.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/context/gpu_context.hpp"

namespace qv::scene {
namespace {

// A family that notes every hook the frame calls, and may refuse a new
// main-pass format.
class RecordingFamily : public SceneFamily {
public:
    // The log is held by reference and shared between families, which is what makes their relative
    // order visible. It must outlive every frame the family takes part in.
    RecordingFamily(std::string name, int order, std::vector<std::string>& log)
        : name_(std::move(name)), order_(order), log_(log) {}

    std::string_view stats_name() const override { return name_; }
    bool enabled() const override { return enabled_; }
    int draw_order() const override { return order_; }
    Result<void> check_frame(const Scene&) override { return note("check"); }
    Result<void> pre_pass(FrameContext&) override { return note("pre"); }
    // The drawing hooks return nothing, so they cannot stop a frame; the result of note is
    // dropped.
    void draw_main(FrameContext&, gpu::RenderPass&) override { (void)note("main"); }
    bool wants_forward_pass() const override { return forward_; }
    void draw_forward(FrameContext&, gpu::RenderPass&) override { (void)note("forward"); }
    Result<void> post_pass(FrameContext&) override { return note("post"); }
    void draw_overlay(FrameContext&, gpu::RenderPass&) override { (void)note("overlay"); }
    // Runs on the pixels after they have been read back. With invert_ set it flips the first byte
    // of every four, so a test can tell that the change reached the caller.
    Result<void> after_readback(const Scene&, std::vector<std::uint8_t>& pixels) override {
        if (invert_) {
            for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = static_cast<std::uint8_t>(255 - pixels[i]);
        }
        return note("cpu");
    }
    Result<void> camera_changed(Scene& scene) override {
        origins.push_back(scene.camera().render_origin()[0]);
        return {};
    }
    // A refusal returns before anything is recorded, so formats lists the accepted sample counts
    // only.
    Result<void> main_pass_changed(Scene&, const MainPassFormat& format) override {
        if (refuse_) return unexpected(Error::render("cannot rebuild"));
        formats.push_back(format.sample_count);
        return {};
    }

    bool enabled_ = true;
    bool forward_ = false;
    bool refuse_ = false;
    bool invert_ = false;
    std::vector<std::uint32_t> formats;
    std::vector<double> origins;  // x of the render origin at each camera change

private:
    // Writes one entry such as "pre before": the hook, a space and the family's name.
    Result<void> note(const char* hook) {
        log_.push_back(std::string(hook) + " " + name_);
        return {};
    }
    std::string name_;
    int order_;
    std::vector<std::string>& log_;
};

// Distinct family types: the scene holds one family of each type.
struct EarlyFamily : RecordingFamily {
    using RecordingFamily::RecordingFamily;
};
struct LateFamily : RecordingFamily {
    using RecordingFamily::RecordingFamily;
};

class SceneTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a GPU context.
    void SetUp() override {
        auto ctx = gpu::context::try_ctx();
        ASSERT_TRUE(ctx.ok()) << ctx.error().display();
    }
    // On failure this records the error and returns null, so callers assert on the pointer before
    // using it.
    std::unique_ptr<Scene> make(std::uint32_t w, std::uint32_t h, std::optional<std::uint32_t> grid) {
        auto made = Scene::create(w, h, grid, "viridis");
        EXPECT_TRUE(made.ok()) << made.error().display();
        return made ? std::move(*made) : nullptr;
    }
};

TEST_F(SceneTest, DefaultsBuildTheGridTheSingleSampleTargetsAndTheTerrain) {
    auto s = make(64, 32, std::nullopt);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->grid(), 128u);
    // The grid of 128 vertices a side has 127 x 127 cells with two triangles each: 16129 x 6 =
    // 96774 indices.
    EXPECT_EQ(s->index_count(), 96774u);
    EXPECT_EQ(s->sample_count(), 1u);
    // Depth is tested at one sample too, so slopes hide what lies behind them.
    ASSERT_TRUE(s->depth_target().has_value());
    EXPECT_EQ(s->depth_target()->texture.spec().samples, 1u);
    EXPECT_EQ(s->terrain_pipeline().sample_count, 1u);
    // Colormap names are matched with their case, so "Viridis" is refused.
    auto made = Scene::create(8, 8, 2, "Viridis");
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().message(), "Unknown colormap 'Viridis'. Supported: viridis, magma, terrain");
}

TEST_F(SceneTest, FamiliesRunInDrawOrderAroundTheTerrainAndInEveryHook) {
    auto s = make(16, 16, 2);
    ASSERT_TRUE(s);
    std::vector<std::string> log;
    auto after = std::make_unique<LateFamily>("after", 5, log);
    auto before = std::make_unique<EarlyFamily>("before", -5, log);
    // One family asking for the forward pass is enough: both then receive the forward hook, as the
    // log below shows.
    after->forward_ = true;
    // Installed in the reverse of their draw order, so the expected log can only come from sorting
    // by draw_order.
    s->install_family(std::move(after));
    s->install_family(std::move(before));
    ASSERT_TRUE(s->render(FrameKind::Rgba).ok());
    // Each hook runs for all families before the next hook starts, so every check is done before
    // the first pre-pass.
    EXPECT_EQ(log, (std::vector<std::string>{"check before", "check after", "pre before", "pre after", "main before",
                                             "main after", "forward before", "forward after", "post before",
                                             "post after", "overlay before", "overlay after", "cpu before",
                                             "cpu after"}));
    EXPECT_EQ(s->stats().passes_enabled, (std::vector<std::string>{"terrain", "before", "after"}));
    // The statistics ask enabled() at the time of the call: a disabled family leaves the list at
    // once, without another frame.
    s->find_family<EarlyFamily>()->enabled_ = false;
    EXPECT_EQ(s->stats().passes_enabled, (std::vector<std::string>{"terrain", "after"}));
}

TEST_F(SceneTest, CpuStepsSeeTheReadBackPixelsAndARefusedCheckStopsTheFrame) {
    auto s = make(16, 16, 2);
    ASSERT_TRUE(s);
    auto plain = s->render(FrameKind::Rgba);
    ASSERT_TRUE(plain.ok());
    std::vector<std::string> log;
    auto inverter = std::make_unique<LateFamily>("inverter", 0, log);
    inverter->invert_ = true;
    s->install_family(std::move(inverter));
    auto inverted = s->render(FrameKind::Rgba);
    ASSERT_TRUE(inverted.ok());
    // Only the first byte of each texel may differ from the plain frame, and it must be exactly
    // 255 minus the old value.
    for (std::size_t i = 0; i < plain->size(); ++i) {
        EXPECT_EQ((*inverted)[i], i % 4 == 0 ? 255 - (*plain)[i] : (*plain)[i]);
    }

    // Has the same draw order as the inverter and is installed after it. The log shows the
    // inverter is checked first, so the refusal comes from the second check of the frame.
    struct Guard : SceneFamily {
        int draw_order() const override { return 0; }
        Result<void> check_frame(const Scene&) override { return unexpected(Error::invalid_argument("blocked")); }
    };
    s->install_family(std::make_unique<Guard>());
    // Drops the entries of the inverted frame, so that the log holds the blocked one alone.
    log.clear();
    auto blocked = s->render(FrameKind::Rgba);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().message(), "blocked");
    EXPECT_EQ(log, (std::vector<std::string>{"check inverter"}));  // nothing after the refusal
}

TEST_F(SceneTest, FamiliesHearOfEveryPlacedCameraAndOfAnOriginMovedByARefusedOne) {
    auto s = make(8, 8, 2);
    ASSERT_TRUE(s);
    std::vector<std::string> log;
    auto family = std::make_unique<EarlyFamily>("camera", 0, log);
    // The scene takes ownership of the family below; the raw pointer stays usable while the family
    // remains installed.
    EarlyFamily* f = family.get();
    s->install_family(std::move(family));
    // This camera is accepted and leaves the origin at 0, but the families are told all the same.
    ASSERT_TRUE(s->set_camera_look_at({{3, 2, 3}, {0, 0, 0}, {0, 1, 0}, 45, 0.1, 100}).ok());
    // Refused (eye on the target) after the origin moved to the far eye.
    EXPECT_FALSE(s->set_camera_look_at({{2000, 0, 0}, {2000, 0, 0}, {0, 1, 0}, 45, 0.1, 100}).ok());
    // Refused without moving the origin: nothing to hear.
    EXPECT_FALSE(s->set_camera_look_at({{2000, 0, 0}, {2000, 0, 0}, {0, 1, 0}, 45, 0.1, 100}).ok());
    // Three calls give two entries: 0 from the accepted camera and 2000 from the refused one that
    // moved the origin. The third call finds the origin already at 2000 and adds nothing.
    EXPECT_EQ(f->origins, (std::vector<double>{0.0, 2000.0}));
}

TEST_F(SceneTest, InstallingAFamilyOfTheSameTypeReplacesIt) {
    auto s = make(8, 8, 2);
    ASSERT_TRUE(s);
    std::vector<std::string> log;
    // Families are keyed by type and not by name, so "two" takes the place of "one" although the
    // names differ.
    s->install_family(std::make_unique<RecordingFamily>("one", 0, log));
    s->install_family(std::make_unique<RecordingFamily>("two", 0, log));
    EXPECT_EQ(s->stats().passes_enabled, (std::vector<std::string>{"terrain", "two"}));
    s->remove_family(typeid(RecordingFamily));
    EXPECT_EQ(s->find_family<RecordingFamily>(), nullptr);
}

TEST_F(SceneTest, AFamilyThatCannotFollowANewSampleCountLeavesThePreviousOneInPlace) {
    auto s = make(32, 32, 8);
    ASSERT_TRUE(s);
    // Kept as the reference for the frame rendered after the failed change.
    auto single = s->render(FrameKind::Rgba);
    ASSERT_TRUE(single.ok());

    std::vector<std::string> log;
    // A family that follows first, then one that refuses.
    auto follower = std::make_unique<EarlyFamily>("follower", -1, log);
    // Both raw pointers are taken before the moves, because the test still needs to read and
    // change the families once the scene owns them.
    EarlyFamily* follower_ptr = follower.get();
    auto refuser = std::make_unique<LateFamily>("refuser", 1, log);
    LateFamily* refuser_ptr = refuser.get();
    refuser->refuse_ = true;
    s->install_family(std::move(follower));
    s->install_family(std::move(refuser));

    // The follower has the lower draw order and accepts 4 samples before the refuser fails. The
    // scene must then call it again with 1, or it would keep a pipeline that no longer fits the
    // targets.
    auto changed = s->set_msaa_samples(4);
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error().message(), "cannot rebuild");
    EXPECT_EQ(s->sample_count(), 1u);
    ASSERT_TRUE(s->depth_target().has_value());
    EXPECT_EQ(s->depth_target()->texture.spec().samples, 1u);
    EXPECT_EQ(s->terrain_pipeline().sample_count, 1u);
    EXPECT_EQ(follower_ptr->formats, (std::vector<std::uint32_t>{4, 1}));  // switched, then back

    auto again = s->render(FrameKind::Rgba);
    ASSERT_TRUE(again.ok());
    // Byte equality with the earlier frame shows that targets, terrain pipeline and families still
    // fit together, beyond merely reporting the old count.
    EXPECT_EQ(*again, *single);

    // The same request succeeds once the family agrees, so the failed attempt left nothing behind
    // that blocks a later one.
    refuser_ptr->refuse_ = false;
    auto four = s->set_msaa_samples(4);
    ASSERT_TRUE(four.ok()) << four.error().display();
    EXPECT_EQ(s->sample_count(), 4u);
    ASSERT_TRUE(s->depth_target().has_value());
    EXPECT_EQ(s->terrain_pipeline().sample_count, 4u);
    EXPECT_TRUE(s->render(FrameKind::Png).ok());
}

}  // namespace
}  // namespace qv::scene
