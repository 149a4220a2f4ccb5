/*
 * Merges a frame's counters with the previously published record, then replaces that record;
 * readers receive a copy taken under the same mutex.
 */
#include "terrain/frame_counters/visibility_stats.hpp"

#include <mutex>

namespace qv::terrain::frame_counters {

namespace {

struct PublishedVisibilityStats {
    std::mutex mutex;
    VisibilityStats stats;
};

// Made on first use by either side, never destroyed: diagnostics may read
// it from any thread while the process ends.
PublishedVisibilityStats& published_visibility_stats() {
    static auto* record = new PublishedVisibilityStats();
    return *record;
}

}  // namespace

void publish_stats(VisibilityStats& stats) {
    PublishedVisibilityStats& record = published_visibility_stats();
    // Held across both the merge and the store, because the carried-over values come from the
    // record being replaced.
    std::lock_guard lock(record.mutex);
    // Tested first, so a frame with both kinds of invocations counts as forward-shaded. With 40
    // visibility feedback records published, a forward frame that counted 7 publishes forward 7
    // and visibility 40.
    if (stats.forward_material_invocations != 0) {
        stats.forward_feedback_records = stats.feedback_records;
        stats.visibility_feedback_records = record.stats.visibility_feedback_records;
    } else if (stats.material_invocations != 0) {
        stats.visibility_feedback_records = stats.feedback_records;
        stats.forward_feedback_records = record.stats.forward_feedback_records;
        stats.forward_material_invocations = record.stats.forward_material_invocations;
    }
    record.stats = stats;
}

VisibilityStats last_visibility_stats() {
    PublishedVisibilityStats& record = published_visibility_stats();
    std::lock_guard lock(record.mutex);
    return record.stats;
}

}  // namespace qv::terrain::frame_counters
