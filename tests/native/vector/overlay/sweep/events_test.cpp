#include "vector/overlay/sweep/sweep.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vector/overlay/model/debug_render.hpp"

namespace qv::vector::overlay::sweep {
namespace {

std::string render(const std::vector<Event>& events) {
    std::string out;
    for (const Event& e : events) {
        out += model::debug_render(e.point) + (e.kind == EventKind::Start ? " start " : " end ") +
               std::to_string(e.segment) + "\n";
    }
    return out;
}

TEST(SweepEvents, StartAtTheLesserEndpointWhateverTheDirection) {
    const std::vector<model::Segment> segments = {
        {{3, 1}, {1, 1}},  // right to left: starts at (1, 1)
        {{2, 5}, {2, 0}},  // vertical downwards: starts at (2, 0)
    };
    EXPECT_EQ(render(events(segments)),
              "Point { x: 1.0, y: 1.0 } start 0\n"
              "Point { x: 2.0, y: 0.0 } start 1\n"
              "Point { x: 2.0, y: 5.0 } end 1\n"
              "Point { x: 3.0, y: 1.0 } end 0\n");
}

TEST(SweepEvents, AtOnePointStartsComeBeforeEndsThenByIndex) {
    // Segment 0 ends where 1 and 2 start and where 3 ends: the two starts
    // come first, in index order, then the two ends.
    const std::vector<model::Segment> segments = {
        {{0, 0}, {1, 1}},
        {{1, 1}, {2, 0}},
        {{2, 2}, {1, 1}},
        {{1, 1}, {0, 2}},
    };
    EXPECT_EQ(render(events(segments)),
              "Point { x: 0.0, y: 0.0 } start 0\n"
              "Point { x: 0.0, y: 2.0 } start 3\n"
              "Point { x: 1.0, y: 1.0 } start 1\n"
              "Point { x: 1.0, y: 1.0 } start 2\n"
              "Point { x: 1.0, y: 1.0 } end 0\n"
              "Point { x: 1.0, y: 1.0 } end 3\n"
              "Point { x: 2.0, y: 0.0 } end 1\n"
              "Point { x: 2.0, y: 2.0 } end 2\n");
}

TEST(SweepEvents, CoordinatesCompareInTheTotalOrder) {
    // -0.0 before +0.0, so (-0.0, 1) is the lesser end of segment 0 and comes
    // before (0.0, 0.0); a NaN x sorts after every number.
    const std::vector<model::Segment> segments = {
        {{0.0, 0.0}, {-0.0, 1.0}},
        {{std::nan(""), 0.0}, {5.0, 5.0}},
    };
    EXPECT_EQ(render(events(segments)),
              "Point { x: -0.0, y: 1.0 } start 0\n"
              "Point { x: 0.0, y: 0.0 } end 0\n"
              "Point { x: 5.0, y: 5.0 } start 1\n"
              "Point { x: NaN, y: 0.0 } end 1\n");
}

TEST(SweepEvents, NoSegmentsNoEvents) { EXPECT_TRUE(events({}).empty()); }

}  // namespace
}  // namespace qv::vector::overlay::sweep
