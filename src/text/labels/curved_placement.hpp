// A curved label from its shaped glyph advances to screen placements: the
// label's points projected to the screen and sampled into a path there,
// the text centred on it by its advances in pixels, each glyph at its arc
// length turned with the path's tangent. It succeeds only when each
// character gets exactly one glyph on the screen; otherwise the message
// says which stage failed.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/result.hpp"
#include "foundation/math/vector.hpp"
#include "text/labels/curved_text.hpp"

namespace qv::text::labels {

// `advances` are per character in the units of `font_size` (pixels);
// `tracking` is in em.
Result<std::vector<ProjectedCurvedGlyph>, std::string> curved_placements_from_authority(
    std::string_view text, std::span<const foundation::math::Vec3> points, std::span<const float> advances, float font_size,
    float tracking, const std::array<float, 4>& color, const std::array<float, 16>& view_projection,
    float viewport_width, float viewport_height);

}  // namespace qv::text::labels
