// Curved labels: text centred along a path sampled by arc length, each glyph
// turned with the path's smoothed tangent under its centre, and the glyphs
// projected to the screen. The layout works in the x-z plane of its points
// (heading measured from +z towards +x); y rides along. A screen polyline
// is lifted as (x, 0, y).
//
// Everything is 32-bit arithmetic in a fixed order: equal inputs give
// bit-equal outputs.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/math/vector.hpp"

namespace qv::text::labels {

struct PathPoint {
    foundation::math::Vec3 position{};
    foundation::math::Vec3 tangent{};  // unit length, or zero where the path turns back or stalls
    float distance = 0.0f; // arc length from the first point
};

struct SampledPath {
    std::vector<PathPoint> points;  // none, or at least two
    float total_length = 0.0f;

    // The polyline's own vertices with cumulative 3D distances; the tangent
    // of an inner vertex is the mean of the unit directions in and out. A
    // polyline of fewer than two points gives the empty path.
    static SampledPath from_polyline(std::span<const foundation::math::Vec3> points);
};

struct CurvedGlyphInstance {
    char32_t character = 0;
    foundation::math::Vec3 position{};
    float rotation = 0.0f;  // atan2(tangent.x, tangent.z)
    std::array<float, 4> rect{0.0f, 0.0f, 1.0f, 1.0f};
    std::array<float, 4> color{};
    float size = 0.0f;
    float distance = 0.0f;  // arc length of the glyph's centre
};

struct CurvedTextLayout {
    std::vector<CurvedGlyphInstance> glyphs;
    float total_width = 0.0f;
    bool fits = false;
};

struct ProjectedCurvedGlyph {
    float x = 0.0f;
    float y = 0.0f;
    float rotation = 0.0f;  // from +x towards +y (screen y points down)
    float size = 0.0f;
};

// Advances are per character in em; a character beyond the list takes
// half an em. Tracking (in em) is added after every character but the last.
// The text is centred on the path when it fits; when it is wider there are
// no glyphs, `fits` is false and `total_width` says how wide it is.
CurvedTextLayout layout_curved_text(std::string_view text, const SampledPath& path, std::span<const float> advances,
                                    float font_size, float tracking, const std::array<float, 4>& color);

// The same layout from an explicit start offset; a glyph whose centre falls
// off either end of the path is left out (callers count the glyphs).
// `total_width` is copied into the result, which always fits.
CurvedTextLayout layout_curved_text_at_offset(std::span<const char32_t> characters, const SampledPath& path,
                                              std::span<const float> advances, float font_size, float tracking,
                                              float start_offset, float total_width,
                                              const std::array<float, 4>& color);

// Each glyph through a column-major view-projection onto a viewport, its
// screen rotation taken from a point 10 units along its heading; a glyph
// whose point or probe lies at or behind the camera plane is left out.
std::vector<ProjectedCurvedGlyph> project_curved_glyphs(std::span<const CurvedGlyphInstance> glyphs,
                                                        const std::array<float, 16>& view_projection,
                                                        float viewport_width, float viewport_height);

}  // namespace qv::text::labels
