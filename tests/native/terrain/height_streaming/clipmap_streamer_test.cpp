#include "terrain/height_streaming/clipmap_streamer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qv::terrain::height_streaming {
namespace {

const TileId A{2, 0, 0};
const TileId B{2, 1, 0};
const TileId C{2, 0, 1};
const TileId D{2, 1, 1};

using Tiles = std::vector<TileId>;

TEST(ClipmapStreamer, OnlyTilesNeitherPendingNorLoadedAreRequested) {
    ClipmapStreamer streamer;
    EXPECT_EQ(streamer.queue_required({A, B, C}), (Tiles{A, B, C}));
    streamer.mark_loaded({B});
    EXPECT_EQ(streamer.queue_required({C, B, D}), (Tiles{D}));
    EXPECT_EQ(streamer.pending(), (Tiles{C, D})) << "A is no longer required";
    EXPECT_EQ(streamer.loaded(), (Tiles{B}));
    EXPECT_EQ(streamer.required(), (Tiles{C, B, D}));

    // Asking again requests nothing new; an empty demand forgets everything.
    EXPECT_EQ(streamer.queue_required({C, B, D}), Tiles{});
    EXPECT_EQ(streamer.queue_required({}), Tiles{});
    EXPECT_TRUE(streamer.pending().empty());
    EXPECT_TRUE(streamer.loaded().empty());
}

TEST(ClipmapStreamer, MarkingLoadedTwiceKeepsOneEntry) {
    ClipmapStreamer streamer;
    streamer.queue_required({A, B});
    streamer.mark_loaded({A, A});
    streamer.mark_loaded({A});
    EXPECT_EQ(streamer.loaded(), (Tiles{A}));
    EXPECT_EQ(streamer.pending(), (Tiles{B}));
}

TEST(ClipmapStreamer, ALevelIsReadyWhenAllItsRequiredTilesAreLoaded) {
    const TileId coarse{1, 0, 0};
    ClipmapStreamer streamer;
    EXPECT_FALSE(streamer.ring_readiness(2)) << "nothing required";
    streamer.queue_required({coarse, A, B});
    EXPECT_FALSE(streamer.ring_readiness(2));
    streamer.mark_loaded({A, B});
    EXPECT_TRUE(streamer.ring_readiness(2));
    EXPECT_FALSE(streamer.ring_readiness(1)) << "its tile is still pending";
    EXPECT_FALSE(streamer.ring_readiness(3)) << "a level without required tiles, the others complete or not";

    // B is no longer resident: reconciliation drops it from the loaded list
    // and the next queue requests it again, so the level is not ready.
    streamer.reconcile_residency({A});
    EXPECT_EQ(streamer.loaded(), (Tiles{A}));
    EXPECT_EQ(streamer.pending(), (Tiles{coarse}));
    EXPECT_EQ(streamer.queue_required({coarse, A, B}), (Tiles{B}));
    EXPECT_FALSE(streamer.ring_readiness(2));
}

TEST(ClipmapStreamer, ReconcilingKeepsRequiredTilesOnTheSideTheirResidencySays) {
    ClipmapStreamer streamer;
    streamer.queue_required({A, B, C});
    streamer.mark_loaded({A});
    // C became resident on its own; A left the mosaic; D is resident but
    // not required.
    streamer.reconcile_residency({C, D});
    EXPECT_EQ(streamer.loaded(), Tiles{});
    EXPECT_EQ(streamer.pending(), (Tiles{B}));

    ClipmapStreamer emptied;
    emptied.queue_required({A, B, C});
    emptied.mark_loaded({A});
    emptied.reconcile_residency({});
    EXPECT_EQ(emptied.loaded(), Tiles{});
    EXPECT_EQ(emptied.pending(), (Tiles{B, C})) << "still required, still pending";
}

TEST(ClipmapStreamer, GlobeFootprintsSortNearestFirstWrappingColumnsOnly) {
    // Level 3 has 8 columns; the focus tile is (0, 4).
    Tiles footprint{{3, 2, 4}, {3, 0, 5}, {3, 7, 4}, {3, 0, 3}, {3, 0, 4}, {3, 1, 5}, {3, 7, 5}, {3, 0, 0}};
    sort_globe_footprint(footprint, 3, 0, 4);
    EXPECT_EQ(footprint, (Tiles{{3, 0, 4},    // d² 0
                                {3, 7, 4},    // d² 1, dy 0: across the antimeridian
                                {3, 0, 3},    // d² 1, dy 1, dx 0: the smaller row first
                                {3, 0, 5},    //
                                {3, 1, 5},    // d² 2: the smaller column first
                                {3, 7, 5},    //
                                {3, 2, 4},    // d² 4
                                {3, 0, 0}}))  // d² 16: rows do not wrap
        << "got " << ::testing::PrintToString(footprint);
}

}  // namespace
}  // namespace qv::terrain::height_streaming
