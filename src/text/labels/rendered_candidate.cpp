#include "text/labels/rendered_candidate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::text::labels {

std::optional<RenderedCandidate> candidate_from_rendered_glyphs(std::uint64_t label_id,
                                                                std::span<const RenderedGlyphRect> glyphs,
                                                                float caller_value) {
    if (glyphs.empty()) return std::nullopt;
    constexpr double kLargest = std::numeric_limits<float>::max();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    float box[4] = {kInf, kInf, -kInf, -kInf};
    for (const RenderedGlyphRect& g : glyphs) {
        if (!std::isfinite(g.x0) || !std::isfinite(g.y0) || !std::isfinite(g.x1) || !std::isfinite(g.y1) ||
            !std::isfinite(g.rotation))
            return std::nullopt;
        if (g.y0 >= g.y1 || g.x0 >= g.x1) return std::nullopt;
        const double cx = (double(g.x0) + double(g.x1)) * 0.5;
        const double cy = (double(g.y0) + double(g.y1)) * 0.5;
        const double hw = (double(g.x1) - double(g.x0)) * 0.5;
        const double hh = (double(g.y1) - double(g.y0)) * 0.5;
        const double s = std::fabs(std::sin(double(g.rotation)));
        const double c = std::fabs(std::cos(double(g.rotation)));
        const double ex = hh * s + hw * c;
        const double ey = hw * s + hh * c;
        const double turned[4] = {cx - ex, cy - ey, cx + ex, cy + ey};
        for (const double v : turned)
            if (!std::isfinite(v) || std::fabs(v) > kLargest) return std::nullopt;
        box[0] = std::min(box[0], static_cast<float>(turned[0]));
        box[1] = std::min(box[1], static_cast<float>(turned[1]));
        box[2] = std::max(box[2], static_cast<float>(turned[2]));
        box[3] = std::max(box[3], static_cast<float>(turned[3]));
    }
    RenderedCandidate out;
    out.min_x = box[0];
    out.min_y = box[1];
    out.max_x = box[2];
    out.max_y = box[3];
    out.label_id = label_id;
    out.center_x = (box[0] + box[2]) * 0.5f;
    out.center_y = (box[1] + box[3]) * 0.5f;
    out.caller_value = caller_value;
    return out;
}

}  // namespace qv::text::labels
