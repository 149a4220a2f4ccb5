#include <gtest/gtest.h>

#include "terrain/globe_scene/streaming_evidence.hpp"

namespace qv::terrain::globe_scene {
namespace {

StreamingSnapshot snapshot(std::uint64_t bounded_steps, std::uint64_t tiles_uploaded = 10) {
    StreamingSnapshot s;
    s.counters[StreamingSnapshot::BoundedSteps] = bounded_steps;
    s.counters[StreamingSnapshot::TilesUploaded] = tiles_uploaded;
    return s;
}

TEST(GlobeEvidence, BoundedStepsMustAdvanceExactlyOnce) {
    for (std::uint64_t current : {4u, 6u, 0u}) {
        StreamingEvidence evidence;
        evidence.baseline = snapshot(4);
        const auto refused = record_frame_evidence(evidence, 13, {snapshot(current), 13, false});
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "RIDEV streaming bounded-step sequence did not advance exactly once: previous=4, "
                                   "current=" + std::to_string(current));
        EXPECT_EQ(evidence.rendered_frames, 0u);
        EXPECT_EQ(*evidence.baseline, snapshot(4));
    }
    StreamingEvidence evidence;
    evidence.baseline = snapshot(4);
    ASSERT_TRUE(record_frame_evidence(evidence, 13, {snapshot(5), 13, false}).ok());
    EXPECT_EQ((*evidence.baseline)[StreamingSnapshot::BoundedSteps], 5u);
    EXPECT_EQ(evidence.rendered_frames, 1u);
    EXPECT_EQ(evidence.bounded_poll_frames, 1u);
    // The step counter alone is no streaming progress.
    EXPECT_EQ(evidence.streaming_progress_frames, 0u);
    EXPECT_EQ(evidence.pending_streaming_frames, 0u);
}

TEST(GlobeEvidence, CountsProgressUploadsPendingAndFallbacks) {
    StreamingEvidence evidence;
    evidence.baseline = snapshot(1, 10);
    StreamingSnapshot next = snapshot(2, 14);
    next.counters[StreamingSnapshot::PendingRingTiles] = 2;
    ASSERT_TRUE(record_frame_evidence(evidence, 13, {next, 13, true}).ok());
    EXPECT_EQ(evidence.streaming_progress_frames, 1u);
    EXPECT_EQ(evidence.max_stream_uploads_per_frame, 4u);
    EXPECT_EQ(evidence.pending_streaming_frames, 1u);
    EXPECT_EQ(evidence.coarse_fallback_frames, 1u);
    // Uploads falling (a reset counter) count as none.
    ASSERT_TRUE(record_frame_evidence(evidence, 13, {snapshot(3, 7), 13, false}).ok());
    EXPECT_EQ(evidence.max_stream_uploads_per_frame, 4u);
    EXPECT_EQ(evidence.streaming_progress_frames, 2u);
    EXPECT_EQ(evidence.rendered_frames, 2u);
}

TEST(GlobeEvidence, LevelChangeAndMissingBaselineAreRefused) {
    StreamingEvidence evidence;
    evidence.baseline = snapshot(1);
    const auto level = record_frame_evidence(evidence, 13, {snapshot(2), 12, false});
    ASSERT_FALSE(level.ok());
    EXPECT_EQ(level.error(), "RIDEV streaming target LOD changed from validated source LOD 13 to 12");
    StreamingEvidence empty;
    const auto none = record_frame_evidence(empty, 13, {snapshot(2), 13, false});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "RIDEV streaming evidence has no pre-frame baseline");
    EXPECT_EQ(empty.rendered_frames, 0u);
}

TEST(GlobeEvidence, SaturatedStepCounterStaysPut) {
    StreamingEvidence evidence;
    evidence.baseline = snapshot(UINT64_MAX);
    EXPECT_TRUE(record_frame_evidence(evidence, 13, {snapshot(UINT64_MAX), 13, false}).ok());
}

}  // namespace
}  // namespace qv::terrain::globe_scene
