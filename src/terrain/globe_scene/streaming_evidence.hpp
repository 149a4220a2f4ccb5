// Evidence that every frame of a descent advanced the height streaming by
// exactly one bounded step: the streaming counters of one moment and the
// frame counters a descent accumulates from consecutive moments.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/result.hpp"

namespace qv::terrain::globe_scene {

// The counters in the order of their keys in the streaming statistics.
struct StreamingSnapshot {
    static constexpr std::array<std::string_view, 13> kKeys = {
        "bounded_steps",       "tiles_requested",       "loader_completed",  "tiles_uploaded",
        "pending_ring_tiles",  "loader_pending",        "resident_fine_tiles", "resident_ancestor_tiles",
        "loaded_ring_tiles",   "page_table_updates",    "coarse_prefilled",  "ancestor_fallbacks",
        "required_leaf_tiles",
    };
    enum Index : std::size_t { BoundedSteps = 0, TilesUploaded = 3, PendingRingTiles = 4, LoaderPending = 5 };

    std::array<std::uint64_t, 13> counters{};

    std::uint64_t operator[](Index i) const noexcept { return counters[i]; }
    bool operator==(const StreamingSnapshot&) const = default;
};

struct StreamingEvidence {
    std::optional<StreamingSnapshot> baseline;
    std::uint64_t rendered_frames = 0;
    std::uint64_t bounded_poll_frames = 0;
    std::uint64_t streaming_progress_frames = 0;
    std::uint64_t pending_streaming_frames = 0;
    std::uint64_t coarse_fallback_frames = 0;
    std::uint64_t max_stream_uploads_per_frame = 0;
};

// What one rendered frame's statistics said beyond the snapshot.
struct FrameStreamingFacts {
    StreamingSnapshot snapshot;
    std::uint64_t effective_target_lod = 0;
    bool coarse_fallback = false;  // coarse tiles prefilled and ancestors used
};

// Checks the frame against the scene's streaming level and the baseline and,
// when it holds, counts it and makes its snapshot the new baseline. A refused
// frame leaves the evidence as it was.
Result<void, std::string> record_frame_evidence(StreamingEvidence& evidence, std::uint32_t stream_lod,
                                                const FrameStreamingFacts& frame);

}  // namespace qv::terrain::globe_scene
