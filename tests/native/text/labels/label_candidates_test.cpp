#include "text/labels/label_candidates.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qv::text::labels {
namespace {

TEST(ScreenPath, LengthIsTheSumOfThePlanarSegmentsAndZIsIgnored) {
    const std::vector<ScreenPoint> path{{0, 0, 0}, {3, 4, 100}, {3, 4, -7}, {3, 10, 0}};
    EXPECT_EQ(screen_path_length(path), 11.0);
    EXPECT_EQ(screen_path_length(std::vector<ScreenPoint>{{1, 1, 1}}), 0.0);
}

TEST(ScreenPath, SamplesInterpolateOnTheFirstSegmentOfLengthThatReachesTheDistance) {
    // The second segment has no planar length: a sample at its distance (5)
    // stays on the first, and the step's z change is never interpolated.
    const std::vector<ScreenPoint> path{{0, 0, 0}, {3, 4, 10}, {3, 4, 50}, {3, 10, 60}};
    struct Case {
        float distance;
        ScreenPoint expected;
    };
    const Case cases[] = {
        {0.0f, {0, 0, 0}},
        {2.5f, {1.5f, 2, 5}},
        {5.0f, {3, 4, 10}},
        {8.0f, {3, 7, 55}},
        {11.0f, {3, 10, 60}},
        {40.0f, {3, 10, 60}},  // beyond the end: the last point
        {-3.0f, {-1.8f, -2.4f, -6}},  // before the start: the first segment extended
    };
    for (const Case& c : cases) {
        const ScreenPoint got = screen_path_sample(path, c.distance);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-5) << c.distance << " axis " << i;
    }
}

TEST(LabelCandidates, ArgumentChecksNameTheFirstProblem) {
    const std::vector<ScreenPoint> path{{0, 0, 0}, {1, 1, 1}};
    EXPECT_EQ(check_candidate_arguments("line", 1, 0, std::nullopt, std::nullopt, path).value(), CandidateKind::Line);
    EXPECT_EQ(check_candidate_arguments("curved", 1, 0, 0.8f, 0.2f, path).value(), CandidateKind::Curved);
    EXPECT_EQ(check_candidate_arguments("curve", 0, 0, std::nullopt, std::nullopt, path).error(),
              "layout_label_candidates kind must be 'line' or 'curved', got \"curve\"");
    EXPECT_EQ(check_candidate_arguments("line", 1, 0, 0.5f, -0.5f, path).error(),
              "ascent and descent must be given together, finite, with a positive sum");
}

}  // namespace
}  // namespace qv::text::labels
