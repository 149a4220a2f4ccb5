#include "terrain/clipmap/morph_target.hpp"

#include <algorithm>
#include <cmath>

namespace qv::terrain::clipmap {

MorphTarget fixed_morph_target(std::array<float, 2> point) noexcept { return {point, point, {0.0f, 0.0f}}; }

MorphTarget unmoved_morph_target(const ClipmapVertex& vertex) noexcept {
    if (vertex.morph_data[1] < 0.0f) return fixed_morph_target(vertex.uv);
    return fixed_morph_target({vertex.position[0], vertex.position[1]});
}

LineBracket bracket_line(float value, std::span<const float> lines, float tolerance) noexcept {
    if (lines.empty() || std::isnan(value)) return {value, value, 0.0f};
    // The first line not below value - tolerance: the value's own line when
    // it is close enough, else the line above it.
    const auto above = std::lower_bound(lines.begin(), lines.end(), value - tolerance);
    if (above == lines.end()) return {lines.back(), lines.back(), 0.0f};
    if (std::fabs(*above - value) <= tolerance || above == lines.begin()) return {*above, *above, 0.0f};
    const float low = *(above - 1);
    const float high = *above;
    const float place = std::clamp((value - low) / (high - low), 0.0f, 1.0f);
    return {low, high, place};
}

MorphTarget planar_morph_target(std::array<float, 2> p, std::span<const float> xs, std::span<const float> ys,
                                float tolerance) noexcept {
    const LineBracket x = bracket_line(p[0], xs, tolerance);
    const LineBracket y = bracket_line(p[1], ys, tolerance);
    return {{x.low, y.low}, {x.high, y.high}, {x.place, y.place}};
}

float morph_target_height(const MorphTarget& target, float h00, float h10, float h01, float h11) noexcept {
    const float tx = target.place[0];
    const float ty = target.place[1];
    const float bottom = h00 + (h10 - h00) * tx;
    const float top = h01 + (h11 - h01) * tx;
    return bottom + (top - bottom) * ty;
}

float morph_blend(float own, float target, float weight) noexcept {
    if (weight < 0.0f) return target;
    if (!(weight > 0.0f)) return own;
    return own + (target - own) * std::min(weight, 1.0f);
}

}  // namespace qv::terrain::clipmap
