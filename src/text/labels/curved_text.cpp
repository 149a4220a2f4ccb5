#include "text/labels/curved_text.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/math/matrix.hpp"
#include "text/shaping/text_characters.hpp"

namespace qv::text::labels {

namespace {

// The unit vector, or zero where the length has no usable reciprocal (a
// zero, tiny or non-finite vector).
foundation::math::Vec3 unit_or_zero(foundation::math::Vec3 v) noexcept {
    const float reciprocal = 1.0f / std::sqrt(foundation::math::dot(v, v));
    if (std::isfinite(reciprocal) && reciprocal > 0.0f) return v * reciprocal;
    return {};
}

foundation::math::Vec3 curved_lerp(foundation::math::Vec3 a, foundation::math::Vec3 b, float t) noexcept { return a + (b - a) * t; }

}  // namespace

SampledPath SampledPath::from_polyline(std::span<const foundation::math::Vec3> points) {
    SampledPath path;
    const std::size_t n = points.size();
    if (n < 2) return path;
    path.points.reserve(n);
    float distance = 0.0f;
    for (std::size_t k = 0; k < n; ++k) {
        if (k > 0) distance += foundation::math::length(points[k] - points[k - 1]);
        foundation::math::Vec3 tangent;
        if (k == 0) {
            tangent = unit_or_zero(points[1] - points[0]);
        } else if (k == n - 1) {
            tangent = unit_or_zero(points[n - 1] - points[n - 2]);
        } else {
            const foundation::math::Vec3 in = unit_or_zero(points[k] - points[k - 1]);
            const foundation::math::Vec3 out = unit_or_zero(points[k + 1] - points[k]);
            tangent = unit_or_zero((in + out) * 0.5f);
        }
        path.points.push_back({points[k], tangent, distance});
    }
    path.total_length = distance;
    return path;
}

CurvedTextLayout layout_curved_text(std::string_view text, const SampledPath& path, std::span<const float> advances,
                                    float font_size, float tracking, const std::array<float, 4>& color) {
    if (text.empty() || advances.empty() || path.points.empty()) return {};
    std::vector<char32_t> characters;
    for (const auto& c : text::shaping::text_characters(text)) characters.push_back(c.value);
    const std::size_t measured = std::min(characters.size(), advances.size());
    float width = 0.0f;
    for (std::size_t j = 0; j < measured; ++j) {
        width += advances[j] * font_size;
        if (j + 1 < characters.size()) width += font_size * tracking;
    }
    if (!(width <= path.total_length)) return {{}, width, false};
    return layout_curved_text_at_offset(characters, path, advances, font_size, tracking,
                                        (path.total_length - width) * 0.5f, width, color);
}

CurvedTextLayout layout_curved_text_at_offset(std::span<const char32_t> characters, const SampledPath& path,
                                              std::span<const float> advances, float font_size, float tracking,
                                              float start_offset, float total_width,
                                              const std::array<float, 4>& color) {
    CurvedTextLayout layout;
    layout.total_width = total_width;
    layout.fits = true;
    layout.glyphs.reserve(characters.size());
    const std::vector<PathPoint>& points = path.points;
    const float spacing = tracking * font_size;
    float cursor = start_offset;
    for (std::size_t j = 0; j < characters.size(); ++j) {
        const float advance = j < advances.size() ? advances[j] : 0.5f;
        const float width = advance * font_size;
        const float centre = cursor + width * 0.5f;
        if (!points.empty() && centre >= 0.0f && centre <= path.total_length) {
            foundation::math::Vec3 position = points.back().position;
            foundation::math::Vec3 tangent = points.back().tangent;
            for (std::size_t i = 0; i + 1 < points.size(); ++i) {
                const PathPoint& a = points[i];
                const PathPoint& b = points[i + 1];
                if (!(a.distance <= centre && centre <= b.distance)) continue;
                const float span = b.distance - a.distance;
                if (span < 0.0001f) {
                    position = a.position;
                    tangent = a.tangent;
                } else {
                    const float t = (centre - a.distance) / span;
                    position = curved_lerp(a.position, b.position, t);
                    tangent = unit_or_zero(curved_lerp(a.tangent, b.tangent, t));
                }
                break;
            }
            CurvedGlyphInstance glyph;
            glyph.character = characters[j];
            glyph.position = position;
            glyph.rotation = std::atan2(tangent.x, tangent.z);
            glyph.color = color;
            glyph.size = font_size;
            glyph.distance = centre;
            layout.glyphs.push_back(glyph);
        }
        cursor += width;
        if (j + 1 < characters.size()) cursor += spacing;
    }
    return layout;
}

std::vector<ProjectedCurvedGlyph> project_curved_glyphs(std::span<const CurvedGlyphInstance> glyphs,
                                                        const std::array<float, 16>& view_projection,
                                                        float viewport_width, float viewport_height) {
    const foundation::math::Mat4 m{view_projection};
    std::vector<ProjectedCurvedGlyph> out;
    out.reserve(glyphs.size());
    const auto to_screen = [&](const foundation::math::Vec4& clip, float& sx, float& sy) {
        sx = (clip.x / clip.w * 0.5f + 0.5f) * viewport_width;
        sy = (1.0f - (clip.y / clip.w * 0.5f + 0.5f)) * viewport_height;
    };
    for (const CurvedGlyphInstance& glyph : glyphs) {
        const foundation::math::Vec3 p = glyph.position;
        const foundation::math::Vec4 clip = m * foundation::math::Vec4{p.x, p.y, p.z, 1.0f};
        // A NaN depth is no more in front of the camera than a negative one.
        if (!(clip.w > 0.0f)) continue;
        const foundation::math::Vec3 probe = p + foundation::math::Vec3{std::sin(glyph.rotation), 0.0f, std::cos(glyph.rotation)} * 10.0f;
        const foundation::math::Vec4 probe_clip = m * foundation::math::Vec4{probe.x, probe.y, probe.z, 1.0f};
        if (!(probe_clip.w > 0.0f)) continue;
        float sx = 0.0f, sy = 0.0f, px = 0.0f, py = 0.0f;
        to_screen(clip, sx, sy);
        to_screen(probe_clip, px, py);
        out.push_back({sx, sy, std::atan2(py - sy, px - sx), glyph.size});
    }
    return out;
}

}  // namespace qv::text::labels
