#include "text/labels/label_rtree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace qv::text::labels {
namespace {

TEST(LabelRTree, BoxesThatShareAnEdgeBothGoIn) {
    LabelRTree tree(800, 600);
    EXPECT_TRUE(tree.try_insert(1, {10, 10, 20, 20}));
    EXPECT_TRUE(tree.try_insert(2, {20, 10, 30, 20}));
    EXPECT_TRUE(tree.try_insert(3, {20, 20, 30, 30}));  // a shared corner with 1
    EXPECT_EQ(tree.size(), 3u);
}

TEST(LabelRTree, BoxesEmptyOnTheScreenAreRefused) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const PixelRect refused[] = {
        {-50, -50, -10, -10},  // above and left of the screen
        {810, 10, 900, 20},    // right of it
        {10, 600, 20, 700},    // below it (touching the bottom edge)
        {10, 10, 10, 20},      // no width
        {10, 10, 20, 10},      // no height
        {20, 10, 10, 20},      // inverted
        {nan, 10, 20, 20},     // a NaN corner would clip to the whole left strip
        {10, 10, 20, nan},
    };
    for (const PixelRect& r : refused) {
        LabelRTree tree(800, 600);
        EXPECT_TRUE(tree.check_collision(r)) << r.min_x << " " << r.min_y << " " << r.max_x << " " << r.max_y;
        EXPECT_FALSE(tree.try_insert(1, r));
        EXPECT_TRUE(tree.empty());
    }
}

TEST(LabelRTree, ABoxIsStoredClippedToTheScreen) {
    LabelRTree tree(800, 600);
    ASSERT_TRUE(tree.try_insert(7, {-5, 0, 5, 10}));
    ASSERT_EQ(tree.size(), 1u);
    const LabelBounds& stored = tree.entries()[0];
    EXPECT_EQ(stored.min_x, 0.0f);
    EXPECT_EQ(stored.min_y, 0.0f);
    EXPECT_EQ(stored.max_x, 5.0f);
    EXPECT_EQ(stored.max_y, 10.0f);
    EXPECT_EQ(stored.label_id, 7u);
    // Wholly in the part clipped away: empty, so refused as well.
    EXPECT_TRUE(tree.check_collision({-4, 2, -1, 4}));
    EXPECT_FALSE(tree.try_insert(8, {-4, 2, -1, 4}));
    // The right and bottom edges clip as well.
    ASSERT_TRUE(tree.try_insert(9, {790, 590, 900, 700}));
    EXPECT_EQ(tree.entries()[1].max_x, 800.0f);
    EXPECT_EQ(tree.entries()[1].max_y, 600.0f);
}

TEST(LabelRTree, AnyPositiveOverlapIsRefusedAndChangesNothing) {
    LabelRTree tree(800, 600);
    ASSERT_TRUE(tree.try_insert(1, {100, 100, 200, 150}));
    const PixelRect overlapping[] = {
        {199.99f, 149.99f, 300, 300},  // a sliver at the corner
        {120, 110, 130, 120},          // inside
        {0, 0, 800, 600},              // around it
        {150, 0, 151, 101},            // one pixel down into it
    };
    for (const PixelRect& r : overlapping) {
        EXPECT_TRUE(tree.check_collision(r));
        EXPECT_FALSE(tree.try_insert(2, r));
        EXPECT_EQ(tree.size(), 1u);
    }
    EXPECT_FALSE(tree.check_collision({200, 100, 250, 150}));
}

// The same answers as a plain list that tests every stored box, for boxes
// of many sizes, on and off the screen, enough of them for a tree of
// several levels.
struct ListOfBoxes {
    float width, height;
    std::vector<LabelBounds> boxes;

    bool clip(const PixelRect& r, LabelBounds& out) const {
        if (std::isnan(r.min_x) || std::isnan(r.min_y) || std::isnan(r.max_x) || std::isnan(r.max_y)) return false;
        out.min_x = std::max(r.min_x, 0.0f);
        out.min_y = std::max(r.min_y, 0.0f);
        out.max_x = std::min(r.max_x, width);
        out.max_y = std::min(r.max_y, height);
        return out.max_x > out.min_x && out.max_y > out.min_y;
    }
    bool collides(const PixelRect& r) const {
        LabelBounds c;
        if (!clip(r, c)) return true;
        for (const LabelBounds& b : boxes)
            if (b.max_x > c.min_x && b.min_x < c.max_x && b.max_y > c.min_y && b.min_y < c.max_y) return true;
        return false;
    }
    bool insert(LabelId id, const PixelRect& r) {
        if (collides(r)) return false;
        LabelBounds c;
        clip(r, c);
        c.label_id = id;
        boxes.push_back(c);
        return true;
    }
    std::vector<LabelId> touching(const PixelRect& q) const {
        std::vector<LabelId> ids;
        for (const LabelBounds& b : boxes)
            if (b.min_x <= q.max_x && q.min_x <= b.max_x && b.min_y <= q.max_y && q.min_y <= b.max_y)
                ids.push_back(b.label_id);
        return ids;
    }
};

TEST(LabelRTree, AnswersAsAListOfEveryBoxWould) {
    std::mt19937 random(20261230);
    std::uniform_real_distribution<float> corner(-60.0f, 860.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> whole(-10, 810);
    LabelRTree tree(800, 600);
    ListOfBoxes list{800.0f, 600.0f, {}};
    int collisions = 0;
    for (int i = 0; i < 6000; ++i) {
        PixelRect r{};
        // Mostly small boxes, some large, some on whole pixels so that edges
        // meet exactly, a few degenerate.
        const float u = unit(random);
        const float extent = u < 0.8f ? 1.0f + 8.0f * unit(random) : (u < 0.97f ? 40.0f * unit(random) : 0.0f);
        if (i % 3 == 0) {
            r.min_x = static_cast<float>(whole(random));
            r.min_y = static_cast<float>(whole(random)) * 0.75f;
            r.max_x = r.min_x + std::round(extent);
            r.max_y = r.min_y + std::round(extent * 0.5f);
        } else {
            r.min_x = corner(random);
            r.min_y = corner(random) * 0.75f;
            r.max_x = r.min_x + extent;
            r.max_y = r.min_y + extent * (0.3f + unit(random));
        }
        const LabelId id = 1000 + static_cast<LabelId>(i);
        const bool expected = list.collides(r);
        collisions += expected ? 1 : 0;
        ASSERT_EQ(tree.check_collision(r), expected) << "box " << i;
        ASSERT_EQ(tree.try_insert(id, r), list.insert(id, r)) << "box " << i;
        ASSERT_EQ(tree.size(), list.boxes.size());
        if (i % 50 == 0) {
            const PixelRect pick{r.min_x - 2, r.min_y - 2, r.min_x + 2, r.min_y + 2};
            ASSERT_EQ(tree.intersecting(pick), list.touching(pick)) << "pick " << i;
        }
    }
    // Both kinds of answer were exercised, and the tree grew past one level
    // of nodes.
    EXPECT_GT(collisions, 1000);
    EXPECT_GT(list.boxes.size(), 3u * LabelRTree::kMaxEntries * LabelRTree::kMaxEntries);
    for (std::size_t k = 0; k < list.boxes.size(); ++k) {
        const LabelBounds& a = tree.entries()[k];
        const LabelBounds& b = list.boxes[k];
        ASSERT_EQ(a.label_id, b.label_id);
        ASSERT_EQ(a.min_x, b.min_x);
        ASSERT_EQ(a.max_y, b.max_y);
    }
    const PixelRect everything{0, 0, 800, 600};
    EXPECT_EQ(tree.intersecting(everything), list.touching(everything));
}

TEST(LabelRTree, APickYieldsTheBoxesInTheOrderTheyWerePlaced) {
    LabelRTree tree(800, 600);
    // Enough boxes in a row that they spread over several leaves, placed in
    // an order that is not left to right.
    std::vector<LabelId> order;
    for (int k = 0; k < 200; ++k) {
        const int column = (k * 37) % 200;
        ASSERT_TRUE(tree.try_insert(static_cast<LabelId>(500 - k), {column * 4.0f, 0, column * 4.0f + 4, 10}));
    }
    // A pick from x = 42 to 50 touches columns 10 to 12 (x 40 to 52).
    const std::vector<LabelId> ids = tree.intersecting({42, 2, 50, 4});
    std::vector<LabelId> expected;
    for (int k = 0; k < 200; ++k) {
        const int column = (k * 37) % 200;
        if (column >= 10 && column <= 12) expected.push_back(static_cast<LabelId>(500 - k));
    }
    EXPECT_EQ(ids, expected);
    EXPECT_TRUE(tree.intersecting({-10, 20, -5, 30}).empty());
}

}  // namespace
}  // namespace qv::text::labels
