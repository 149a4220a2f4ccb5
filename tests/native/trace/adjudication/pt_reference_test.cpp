// The path-traced adjudication reference on tiny images: its seeds, its
// waits, the sky it shows where camera rays miss, its refusals of frames
// that did not bounce or reuse, and its repeatability.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "repro/timing/one_shot.hpp"
#include "trace/adjudication/pt_reference.hpp"
#include "trace/scheduler/failpoints.hpp"
#include "trace/trace_gpu_test.hpp"

namespace qv::trace::testing {
namespace {

// The seeds and the renders below take the same scene object, so both speak of the same scene
// seeds.
const adjudication::reference_scene::ReferenceSceneDesc& scene() { return adjudication::reference_scene::adjudication_scene(); }

TEST(AdjudicationSeeds, FrameZeroMixesTheSceneSeeds) {
    EXPECT_EQ(adjudication::adjudication_frame_seeds(0, scene()), (std::pair<std::uint32_t, std::uint32_t>{0xD9C0799Cu, 0xC6BB451Bu}));
    EXPECT_NE(adjudication::adjudication_frame_seeds(1, scene()), adjudication::adjudication_frame_seeds(0, scene()));
}

class PtReferenceTest : public TraceGpuTest {
protected:
    Result<adjudication::PtReference> render(std::uint32_t width, std::uint32_t height, std::uint32_t spp,
                               repro::timing::OneShotTiming* timer = nullptr) {
        return adjudication::render_pt_reference(device(), queue(), scene(), width, height, spp, timer);
    }
};

// The top rows look above the horizon (the camera tilts 11 degrees down, the
// view is 40 degrees high) and past every sphere: each sample there is the
// backdrop, so the mean is too.
TEST_P(PtReferenceTest, OneSampleRendersOneTimedFrameWithoutAWaitAndShowsTheSkyAboveTheHorizon) {
    auto timer = repro::timing::OneShotTiming::for_device(device(), queue());
    auto image = render(8, 6, 1, &timer);
    ASSERT_TRUE(image.ok()) << image.error().display();
    ASSERT_EQ(image->rgba.size(), 8u * 6u * 4u);
    EXPECT_TRUE(image->drained_after_frames.empty());
    EXPECT_EQ(timer.labels(), (std::vector<std::string>{"adjudication.path_trace"}));
    // Pixels 0 to 7 are the top row. On an image plane at distance 1 the upper edge is at tan 20°
    // = 0.364, the six rows are 0.121 high each, and the horizon lies at 1.3 / 6.5 = 0.2. Row 0
    // spans 0.243 to 0.364 and clears it; row 1 reaches down to 0.121 and would mix sky with
    // ground.
    for (std::size_t p = 0; p < 8; ++p) {
        EXPECT_NEAR(image->rgba[4 * p], 0.35f, 1e-6f) << p;
        EXPECT_NEAR(image->rgba[4 * p + 1], 0.45f, 1e-6f) << p;
        EXPECT_NEAR(image->rgba[4 * p + 2], 0.7f, 1e-6f) << p;
    }
    for (std::size_t p = 0; p < 8 * 6; ++p) {
        EXPECT_EQ(image->rgba[4 * p + 3], 1.0f);
        for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(image->rgba[4 * p + c]) && image->rgba[4 * p + c] >= 0);
    }
    // The bottom row sees the lit ground, not the sky.
    const std::size_t bottom = 5 * 8 + 4;
    // Compares the blue of pixel 44, in row 5 and column 4, with the blue of pixel 0, which the
    // loop above has shown to be sky.
    EXPECT_NE(image->rgba[4 * bottom + 2], image->rgba[2]);
}

TEST_P(PtReferenceTest, SixtyFourSamplesDrainTheDeviceOnceAfterTheLastFrame) {
    auto timer = repro::timing::OneShotTiming::for_device(device(), queue());
    auto image = render(4, 3, 64, &timer);
    ASSERT_TRUE(image.ok()) << image.error().display();
    // Frames count from 0, so 63 is the last of the 64. The one-sample test expects an empty list,
    // so a short render has no wait to report.
    EXPECT_EQ(image->drained_after_frames, (std::vector<std::uint32_t>{63}));
    EXPECT_EQ(timer.labels().size(), 1u);  // frame 0 only
    for (std::size_t p = 0; p < 12; ++p) EXPECT_EQ(image->rgba[4 * p + 3], 1.0f);
}

TEST_P(PtReferenceTest, EveryFrameRunsSpatialReuseAndNoneTemporalReuse) {
    for (const std::uint32_t spp : {1u, 3u}) {
        auto image = render(4, 3, spp);
        ASSERT_TRUE(image.ok()) << image.error().display();
        // One spatial dispatch per sample: 3 samples must give exactly 3. The temporal count has
        // to stay 0 even at 3 samples, where an earlier frame would be there to reuse.
        EXPECT_EQ(image->spatial_dispatches, spp);
        EXPECT_EQ(image->temporal_dispatches, 0u) << "spp " << spp;
    }
}

TEST_P(PtReferenceTest, TwoEqualCallsGiveTheSameImage) {
    auto first = render(6, 4, 3);
    auto second = render(6, 4, 3);
    ASSERT_TRUE(first.ok() && second.ok());
    // The tolerance is absolute up to 1 and relative above it: a value of 0.35 may differ by 1e-5,
    // a value of 4 by 4e-5. Equal calls are thus held to near equality, not to equal bits.
    for (std::size_t k = 0; k < first->rgba.size(); ++k)
        EXPECT_NEAR(first->rgba[k], second->rgba[k], 1e-5f * std::max(1.0f, std::abs(first->rgba[k]))) << k;
}

#ifdef QUARVEX_TRACE_FAILPOINTS
TEST_P(PtReferenceTest, FramesWithoutABounceOrWithoutSpatialReuseAreRefused) {
    struct Case {
        scheduler::failpoints::FrameFaults faults;
        const char* message;
    };
    // Each case arms one fault and leaves the other fields at their defaults, so each refusal has
    // a single cause.
    const Case cases[] = {
        {{.single_iteration = true},
         "adjudication PT frame 0 executed 1 wavefront iteration(s); a multi-bounce path-traced reference requires >= 2"},
        {{.skip_spatial_pass = true}, "adjudication requires one spatial dispatch per frame"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so that the fault of one case ends with its iteration and
        // doesn't carry over into the next.
        scheduler::failpoints::ScopedFrameFaults armed(c.faults);
        auto image = render(4, 3, 2);
        ASSERT_FALSE(image.ok());
        EXPECT_EQ(image.error().kind(), ErrorKind::Render);
        EXPECT_EQ(image.error().message(), c.message);
    }
}
#endif

QV_GPU_TEST_ON_BACKENDS(PtReferenceTest);

}  // namespace
}  // namespace qv::trace::testing
