// What the visibility-buffer work of the latest terrain frame counted, as
// the diagnostics read it: one process-wide record, replaced by every
// terrain frame. A frame produces the counters of one shading path; the
// feedback counted by the other path's latest frame is carried over so
// that both stay readable side by side.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qv::terrain::frame_counters {

struct VisibilityStats {
    std::uint32_t visible_pixels = 0;
    std::uint32_t feedback_records = 0;
    std::uint32_t visibility_feedback_records = 0;
    std::uint32_t forward_feedback_records = 0;
    std::uint32_t material_invocations = 0;
    std::uint32_t background_pixels = 0;
    std::uint32_t fallback_texels = 0;
    std::uint32_t forward_material_invocations = 0;

    bool operator==(const VisibilityStats&) const = default;
};

// The eight counters' names in their order, with their members.
struct VisibilityStatsField {
    std::string_view name;
    std::uint32_t VisibilityStats::*member;
};
inline constexpr std::array<VisibilityStatsField, 8> kVisibilityStatsFields{{
    {"visible_pixels", &VisibilityStats::visible_pixels},
    {"feedback_records", &VisibilityStats::feedback_records},
    {"visibility_feedback_records", &VisibilityStats::visibility_feedback_records},
    {"forward_feedback_records", &VisibilityStats::forward_feedback_records},
    {"material_invocations", &VisibilityStats::material_invocations},
    {"background_pixels", &VisibilityStats::background_pixels},
    {"fallback_texels", &VisibilityStats::fallback_texels},
    {"forward_material_invocations", &VisibilityStats::forward_material_invocations},
}};

// Publishes a frame's counters, completing `stats` in place first: a
// forward-shaded frame (forward material invocations) files its feedback
// as forward feedback and keeps the published visibility feedback; a
// visibility-shaded frame (material invocations only) files its feedback
// as visibility feedback and keeps the published forward feedback and
// forward invocations; a frame with neither is published as it is, so the
// all-zero record clears everything.
void publish_stats(VisibilityStats& stats);

// A copy of the published record (all zero before the first frame).
VisibilityStats last_visibility_stats();

}  // namespace qv::terrain::frame_counters
