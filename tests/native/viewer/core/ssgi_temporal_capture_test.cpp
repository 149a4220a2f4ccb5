// The accumulation sequence of the indirect-light temporal capture, with
// counting stand-ins for the GPU frame and the read-back: how many frames
// run, after which of them the two samples are taken, and that the first
// failure ends the sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/core/ssgi_temporal_capture.hpp"

namespace qv::viewer {
namespace {

// Every call noted in order: "f" for a frame, "s<frames so far>" for a sample.
struct AccumulationTrace {
    std::vector<std::string> calls;
    int frames = 0;
    int fail_frame = 0;   // 1-based; 0: none fails
    int fail_sample = 0;  // 1-based; 0: none fails
    int samples = 0;

    Result<void> frame() {
        calls.push_back("f");
        if (++frames == fail_frame) return unexpected(Error::render("frame failed"));
        return {};
    }
    Result<std::vector<float>> sample() {
        calls.push_back("s" + std::to_string(frames));
        if (++samples == fail_sample) return unexpected(Error::render("read-back failed"));
        // The frame count as the sample's single value tells the samples apart.
        return std::vector<float>{static_cast<float>(frames)};
    }
    Result<AccumulationSamples> run() {
        return accumulate_ssgi_frames([this] { return frame(); }, [this] { return sample(); });
    }
};

TEST(SsgiAccumulation, SixteenFramesWithSamplesAfterTheEighthAndTheNinth) {
    AccumulationTrace trace;
    auto samples = trace.run();
    ASSERT_TRUE(samples.ok()) << samples.error().display();
    std::vector<std::string> expected(8, "f");
    expected.insert(expected.end(), {"s8", "f", "s9"});
    expected.insert(expected.end(), 7, "f");
    EXPECT_EQ(trace.calls, expected);
    EXPECT_EQ(trace.frames, kSsgiAccumulationFrames);
    EXPECT_EQ(samples->after_eighth, std::vector<float>{8.0f});
    EXPECT_EQ(samples->after_ninth, std::vector<float>{9.0f});
}

TEST(SsgiAccumulation, TheFirstFailureEndsTheSequence) {
    struct Case {
        const char* name;
        int fail_frame, fail_sample;
        const char* message;
        std::size_t calls;
    };
    const Case cases[] = {
        {"first_frame", 1, 0, "frame failed", 1},
        {"frame_between_samples", 9, 0, "frame failed", 10},
        {"last_frame", 16, 0, "frame failed", 18},
        {"first_sample", 0, 1, "read-back failed", 9},
        {"second_sample", 0, 2, "read-back failed", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccumulationTrace trace;
        trace.fail_frame = c.fail_frame;
        trace.fail_sample = c.fail_sample;
        auto samples = trace.run();
        ASSERT_FALSE(samples.ok());
        EXPECT_EQ(samples.error().message(), c.message);
        EXPECT_EQ(trace.calls.size(), c.calls);
    }
}

}  // namespace
}  // namespace qv::viewer
