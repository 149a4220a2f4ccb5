#include "text/labels/curved_placement.hpp"

#include <algorithm>
#include <cmath>

#include "text/shaping/text_characters.hpp"

namespace qv::labels {

namespace {

bool positive_finite(float v) noexcept { return std::isfinite(v) && v > 0.0f; }

}  // namespace

Result<std::vector<ProjectedCurvedGlyph>, std::string> curved_placements_from_authority(
    std::string_view text, std::span<const math::Vec3> points, std::span<const float> advances, float font_size,
    float tracking, const std::array<float, 4>& color, const std::array<float, 16>& view_projection,
    float viewport_width, float viewport_height) {
    const bool geometry = points.size() >= 2 &&
                          std::all_of(points.begin(), points.end(), [](const math::Vec3& p) { return math::all_finite(p); }) &&
                          std::all_of(view_projection.begin(), view_projection.end(),
                                      [](float v) { return std::isfinite(v); }) &&
                          positive_finite(viewport_width) && positive_finite(viewport_height) &&
                          positive_finite(font_size) && std::isfinite(tracking);
    if (!geometry) return unexpected(std::string("curved layout geometry is unavailable"));

    const std::size_t characters = shaping::text_characters(text).size();
    if (characters != advances.size() ||
        !std::all_of(advances.begin(), advances.end(), [](float a) { return std::isfinite(a); }))
        return unexpected(std::string("curved layout cannot map the shaped glyph stream one-for-one"));

    std::vector<float> em;
    em.reserve(advances.size());
    for (const float a : advances) em.push_back(a / font_size);
    const SampledPath path = SampledPath::from_polyline(points);
    const CurvedTextLayout layout = layout_curved_text(text, path, em, font_size, tracking, color);
    if (!layout.fits || layout.glyphs.size() < characters)
        return unexpected(std::string("curved layout geometry is unavailable for this path"));

    std::vector<ProjectedCurvedGlyph> projected =
        project_curved_glyphs(layout.glyphs, view_projection, viewport_width, viewport_height);
    const bool usable = projected.size() >= characters &&
                        std::all_of(projected.begin(), projected.end(), [](const ProjectedCurvedGlyph& g) {
                            return std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.rotation) &&
                                   positive_finite(g.size);
                        });
    if (!usable) return unexpected(std::string("curved projection geometry is unavailable"));
    return projected;
}

}  // namespace qv::labels
