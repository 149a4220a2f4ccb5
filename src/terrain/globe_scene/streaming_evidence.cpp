#include "terrain/globe_scene/streaming_evidence.hpp"

#include <algorithm>
#include <limits>

namespace qv::terrain::globe_scene {

Result<void, std::string> record_frame_evidence(StreamingEvidence& evidence, std::uint32_t stream_lod,
                                                const FrameStreamingFacts& frame) {
    if (frame.effective_target_lod != stream_lod)
        return unexpected("RIDEV streaming target LOD changed from validated source LOD " + std::to_string(stream_lod) +
                          " to " + std::to_string(frame.effective_target_lod));
    if (!evidence.baseline) return unexpected(std::string("RIDEV streaming evidence has no pre-frame baseline"));
    const StreamingSnapshot& base = *evidence.baseline;
    const StreamingSnapshot& snap = frame.snapshot;
    const std::uint64_t previous = base[StreamingSnapshot::BoundedSteps];
    const std::uint64_t expected =
        previous == std::numeric_limits<std::uint64_t>::max() ? previous : previous + 1;
    if (snap[StreamingSnapshot::BoundedSteps] != expected)
        return unexpected("RIDEV streaming bounded-step sequence did not advance exactly once: previous=" +
                          std::to_string(previous) + ", current=" + std::to_string(snap[StreamingSnapshot::BoundedSteps]));

    evidence.rendered_frames += 1;
    evidence.bounded_poll_frames += 1;
    if (!std::equal(snap.counters.begin() + 1, snap.counters.end(), base.counters.begin() + 1))
        evidence.streaming_progress_frames += 1;
    const std::uint64_t now = snap[StreamingSnapshot::TilesUploaded], before = base[StreamingSnapshot::TilesUploaded];
    evidence.max_stream_uploads_per_frame = std::max(evidence.max_stream_uploads_per_frame, now > before ? now - before : 0);
    evidence.baseline = snap;
    if (snap[StreamingSnapshot::PendingRingTiles] + snap[StreamingSnapshot::LoaderPending] != 0)
        evidence.pending_streaming_frames += 1;
    if (frame.coarse_fallback) evidence.coarse_fallback_frames += 1;
    return {};
}

}  // namespace qv::terrain::globe_scene
