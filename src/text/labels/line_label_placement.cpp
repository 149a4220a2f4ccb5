#include "text/labels/line_label_placement.hpp"

#include <algorithm>
#include <cmath>

namespace qv::text::labels {

std::vector<GlyphPlacement> place_glyphs_along_path(std::span<const std::array<float, 2>> path,
                                                    std::span<const float> advances, float size,
                                                    float start_offset) {
    std::vector<GlyphPlacement> out;
    if (advances.empty() || path.size() < 2) return out;
    out.reserve(advances.size());
    // pi/2 and pi as the nearest 32-bit floats: a path straight down the
    // screen (exactly pi/2) stays as it is.
    constexpr float kQuarterTurn = 1.5707964f;
    constexpr float kHalfTurn = 3.1415927f;
    float cursor = start_offset;
    for (const float advance : advances) {
        const float centre = cursor + advance * 0.5f;
        if (centre < 0.0f) {
            cursor += advance;
            continue;
        }
        float x = path.back()[0];
        float y = path.back()[1];
        float dx = path.back()[0] - path[path.size() - 2][0];
        float dy = path.back()[1] - path[path.size() - 2][1];
        float start = 0.0f;
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            const float hx = path[i + 1][0] - path[i][0];
            const float hy = path[i + 1][1] - path[i][1];
            const float length = std::sqrt(hx * hx + hy * hy);
            if (centre <= start + length) {
                const float t = (centre - start) / std::max(length, 0.001f);
                x = path[i][0] + t * hx;
                y = path[i][1] + t * hy;
                dx = hx;
                dy = hy;
                break;
            }
            start += length;
        }
        float rotation = std::atan2(dy, dx);
        if (rotation > kQuarterTurn) {
            rotation -= kHalfTurn;
        } else if (rotation < -kQuarterTurn) {
            rotation += kHalfTurn;
        }
        out.push_back({x, y, rotation, size});
        cursor += advance;
    }
    return out;
}

}  // namespace qv::text::labels
