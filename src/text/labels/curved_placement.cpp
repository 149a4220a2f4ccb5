#include "text/labels/curved_placement.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/math/matrix.hpp"
#include "text/shaping/text_characters.hpp"

namespace qv::text::labels {

namespace {

bool positive_finite(float v) noexcept { return std::isfinite(v) && v > 0.0f; }

}  // namespace

Result<std::vector<ProjectedCurvedGlyph>, std::string> curved_placements_from_authority(
    std::string_view text, std::span<const foundation::math::Vec3> points, std::span<const float> advances, float font_size,
    float tracking, const std::array<float, 4>& color, const std::array<float, 16>& view_projection,
    float viewport_width, float viewport_height) {
    const bool geometry = points.size() >= 2 &&
                          std::all_of(points.begin(), points.end(), [](const foundation::math::Vec3& p) { return foundation::math::all_finite(p); }) &&
                          std::all_of(view_projection.begin(), view_projection.end(),
                                      [](float v) { return std::isfinite(v); }) &&
                          positive_finite(viewport_width) && positive_finite(viewport_height) &&
                          positive_finite(font_size) && std::isfinite(tracking);
    if (!geometry) return unexpected(std::string("curved layout geometry is unavailable"));

    const std::size_t characters = text::shaping::text_characters(text).size();
    if (characters != advances.size() ||
        !std::all_of(advances.begin(), advances.end(), [](float a) { return std::isfinite(a); }))
        return unexpected(std::string("curved layout cannot map the shaped glyph stream one-for-one"));

    // The glyphs are laid along the path as it shows on the screen, by
    // their advances in pixels: the path's points projected, then lifted
    // into the layout's x-z plane as (x, 0, y). Points at or behind the
    // camera plane are left out.
    const foundation::math::Mat4 m{view_projection};
    std::vector<foundation::math::Vec3> screen;
    screen.reserve(points.size());
    for (const foundation::math::Vec3& p : points) {
        const foundation::math::Vec4 clip = m * foundation::math::Vec4{p.x, p.y, p.z, 1.0f};
        if (!(clip.w > 0.0f)) continue;
        const float sx = (clip.x / clip.w * 0.5f + 0.5f) * viewport_width;
        const float sy = (1.0f - (clip.y / clip.w * 0.5f + 0.5f)) * viewport_height;
        if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
        screen.push_back({sx, 0.0f, sy});
    }
    if (screen.size() < 2) return unexpected(std::string("curved projection geometry is unavailable"));

    std::vector<float> em;
    em.reserve(advances.size());
    for (const float a : advances) em.push_back(a / font_size);
    const SampledPath path = SampledPath::from_polyline(screen);
    const CurvedTextLayout layout = layout_curved_text(text, path, em, font_size, tracking, color);
    if (!layout.fits || layout.glyphs.size() < characters)
        return unexpected(std::string("curved layout geometry is unavailable for this path"));

    // Back from the layout's plane: its heading runs from +z towards +x,
    // the screen's rotation from +x towards +y.
    std::vector<ProjectedCurvedGlyph> projected;
    projected.reserve(layout.glyphs.size());
    constexpr float kPi = 3.14159265358979f;
    for (const CurvedGlyphInstance& g : layout.glyphs) {
        float rotation = kPi * 0.5f - g.rotation;
        if (rotation > kPi) rotation -= 2.0f * kPi;
        projected.push_back({g.position.x, g.position.z, rotation, g.size});
    }
    return projected;
}

}  // namespace qv::text::labels
