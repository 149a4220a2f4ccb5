#include "terrain/offline/jitter_sequence.hpp"

#include <gtest/gtest.h>

#include "terrain/frame_compiler/frame_seed.hpp"

namespace {

using qv::terrain::offline::JitterSequence;
using qv::terrain::offline::Offset;

TEST(OfflineJitter, FrameSeedsOfTheFirstTwoFrames) {
    EXPECT_EQ(qv::terrain::frame_compiler::frame_seed(0, 0), 0x48218226ff3cd4bfull);
    EXPECT_EQ(qv::terrain::frame_compiler::frame_seed(0, 1), 0xa706dd2f4d197e6full);
}

TEST(OfflineJitter, SeedZeroStartsAtThePixelCorner) {
    JitterSequence sequence = JitterSequence::create(4, 0);
    ASSERT_EQ(sequence.offsets.size(), 4u);
    EXPECT_EQ(sequence.offsets[0], (Offset{-0.5f, -0.5f}));
    EXPECT_EQ(sequence.offsets[1], (Offset{0.7548776662466927f - 0.5f, 0.5698402909980532f - 0.5f}));
    for (const Offset& o : sequence.offsets) {
        EXPECT_GE(o[0], -0.5f);
        EXPECT_LT(o[0], 0.5f);
    }
}

TEST(OfflineJitter, OneSampleNeverJitters) {
    for (std::uint32_t count : {0u, 1u}) {
        JitterSequence sequence = JitterSequence::create(count, 0xdeadbeef);
        ASSERT_EQ(sequence.offsets.size(), 1u);
        EXPECT_EQ(sequence.next(), (Offset{0.0f, 0.0f}));
        EXPECT_EQ(sequence.next(), (Offset{0.0f, 0.0f}));
    }
}

TEST(OfflineJitter, SeedHalvesShiftTheirAxisAndTheCursorWraps) {
    const JitterSequence base = JitterSequence::create(3, 0);
    // The seed's upper half shifts x, its lower half y.
    const JitterSequence shifted = JitterSequence::create(3, 0x8000000000000000ull);
    EXPECT_EQ(base.offsets, JitterSequence::create(3, 0).offsets);
    EXPECT_EQ(shifted.offsets[0], (Offset{0.0f, -0.5f}));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(shifted.offsets[i][1], base.offsets[i][1]);
    EXPECT_EQ(JitterSequence::create(3, 0x40000000u).offsets[0], (Offset{-0.5f, -0.25f}));
    JitterSequence cycling = base;
    cycling.next();
    cycling.next();
    cycling.next();
    EXPECT_EQ(cycling.cursor, 0u);
    EXPECT_EQ(cycling.next(), base.offsets[0]);
}

TEST(OfflineJitter, LuminanceImageIsAQuarterRoundedUp) {
    EXPECT_EQ(qv::terrain::offline::luminance_size({51, 26}), (std::array<std::uint32_t, 2>{13, 7}));
    EXPECT_EQ(qv::terrain::offline::luminance_size({101, 51}), (std::array<std::uint32_t, 2>{26, 13}));
    EXPECT_EQ(qv::terrain::offline::luminance_size({4, 1}), (std::array<std::uint32_t, 2>{1, 1}));
}

}  // namespace
