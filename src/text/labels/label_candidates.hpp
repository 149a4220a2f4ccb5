// Candidate geometry for one line or curved label that a caller places
// itself: an already shaped glyph stream laid along a screen polyline at
// several positions (fractions of the path's length) with the arithmetic of
// the viewer's own line and curved labels, each distinct position giving an
// anchor on the path, a screen box and the glyphs relative to the anchor.
// Pure: equal requests give equal answers.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/result.hpp"

namespace qv::text::labels {

enum class CandidateKind { Line, Curved };

// Screen points: x and y in pixels; z only rides along into the anchors.
using ScreenPoint = std::array<float, 3>;

// The 2D length of the path: hypot of the 32-bit differences, summed in
// double precision. Zero for fewer than two points.
double screen_path_length(std::span<const ScreenPoint> path);
// The point at an arc length along a path of at least two points: on the
// first segment of positive length that reaches the distance, else the
// last point.
ScreenPoint screen_path_sample(std::span<const ScreenPoint> path, float distance);

// The checks that come before the glyph stream is read, in their order:
// the kind, the font size, the tracking, ascent with descent, the path's
// coordinates. The kind on success.
Result<CandidateKind, std::string> check_candidate_arguments(std::string_view kind, float font_size, float tracking,
                                                             std::optional<float> ascent,
                                                             std::optional<float> descent,
                                                             std::span<const ScreenPoint> path);

struct CandidateRequest {
    CandidateKind kind = CandidateKind::Line;
    std::string_view text;  // for a line only its emptiness matters; a curve's characters
    std::span<const ScreenPoint> path;
    std::span<const float> advances;  // one per glyph, in em, positive
    float font_size = 0.0f;
    std::optional<std::vector<float>> arc_fractions;  // none: centre, quarter, three-quarter
    float tracking = 0.0f;                            // em after every glyph but the last
    std::optional<float> ascent;                      // em, given with descent
    std::optional<float> descent;
};

struct CandidateGlyph {
    float origin_x = 0.0f;  // the left baseline point minus the anchor, in text sizes
    float origin_y = 0.0f;
    float rotation = 0.0f;  // screen radians
};

struct LabelCandidate {
    float arc_fraction = 0.0f;
    ScreenPoint anchor{};
    std::array<float, 4> bounds{};  // min x, min y, max x, max y
    std::vector<CandidateGlyph> glyphs;
};

// Nothing when the text does not fit the path or no position lays out every
// glyph; a message for arc fractions outside [0, 1] (checked only when the
// text fits). The request's arguments passed check_candidate_arguments.
Result<std::optional<std::vector<LabelCandidate>>, std::string> layout_label_candidates(
    const CandidateRequest& request);

}  // namespace qv::text::labels
