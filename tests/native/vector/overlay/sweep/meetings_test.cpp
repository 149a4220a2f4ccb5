#include "vector/overlay/sweep/sweep.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vector/overlay/model/debug_render.hpp"

namespace qv::vector::overlay::sweep {
namespace {

std::string render(const std::vector<Meeting>& meetings) {
    std::string out;
    for (const Meeting& m : meetings) {
        out += std::to_string(m.later) + " " + std::to_string(m.earlier) + " " + model::debug_render(m.points) + "\n";
    }
    return out;
}

TEST(SweepMeetings, ComeByTheLaterStartThenByTheEarlierIndex) {
    // Segment 2 starts first (at x = -1), then 1 (at x = -0.5), then 0 and
    // 3 (both at x = 0, 0 lower). Each starting segment meets the active
    // ones it touches in ascending index order. The crossing of 0 and 2 is
    // 0.0 divided by the negative denominator -20: both coordinates -0.0.
    const std::vector<model::Segment> segments = {
        {{0, -2}, {0, 2}},       // 0: vertical
        {{2, 1}, {-0.5, -1.5}},  // 1: y = x - 1, drawn right to left
        {{-1, 0}, {4, 0}},       // 2: horizontal
        {{0, 2}, {3, -1}},       // 3: y = 2 - x, from 0's upper end
    };
    EXPECT_EQ(render(meetings(segments)),
              "1 2 [Point { x: 1.0, y: 0.0 }]\n"
              "0 1 [Point { x: 0.0, y: -1.0 }]\n"
              "0 2 [Point { x: -0.0, y: -0.0 }]\n"
              "3 0 [Point { x: 0.0, y: 2.0 }]\n"
              "3 1 [Point { x: 1.5, y: 0.5 }]\n"
              "3 2 [Point { x: 2.0, y: 0.0 }]\n");
}

TEST(SweepMeetings, ZeroLengthSegmentsMeetWhatPassesThrough) {
    // 0 and 2 start at (1, 1) before either ends there, so they meet each
    // other as well as 1; 3 lies apart.
    const std::vector<model::Segment> segments = {
        {{1, 1}, {1, 1}},
        {{0, 0}, {2, 2}},
        {{1, 1}, {1, 1}},
        {{5, 5}, {5, 5}},
    };
    EXPECT_EQ(render(meetings(segments)),
              "0 1 [Point { x: 1.0, y: 1.0 }]\n"
              "2 0 [Point { x: 1.0, y: 1.0 }]\n"
              "2 1 [Point { x: 1.0, y: 1.0 }]\n");
}

TEST(SweepMeetings, NonFiniteSegmentsMeetNothing) {
    const double nan = std::nan("");
    const std::vector<model::Segment> segments = {
        {{0, 0}, {2, 2}},
        {{nan, 1}, {1, nan}},
        {{0, 2}, {2, 0}},
        {{1, 1}, {INFINITY, 1}},
    };
    EXPECT_EQ(render(meetings(segments)), "2 0 [Point { x: 1.0, y: 1.0 }]\n");
}

}  // namespace
}  // namespace qv::vector::overlay::sweep
