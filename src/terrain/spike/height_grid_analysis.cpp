#include "terrain/spike/height_grid_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace qv::terrain::spike {

namespace {

Result<void> check_length(std::span<const float> heights, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t expected = static_cast<std::uint64_t>(width) * height;
    if (heights.size() != expected) {
        return unexpected(Error::invalid_argument("Height array length " + std::to_string(heights.size()) +
                                                  " does not match dimensions " + std::to_string(width) + "x" +
                                                  std::to_string(height)));
    }
    return {};
}

// NaN spacings pass: only a spacing known to be <= 0 is refused.
bool non_positive(float spacing) { return spacing <= 0.0f; }

using Point = std::array<float, 2>;

// Where the level crosses from a to b, as a fraction of the edge; the middle
// when the two are too close to divide by.
float crossing(float a, float b, float level) {
    if (std::fabs(b - a) < 1e-6f) return 0.5f;
    return (level - a) / (b - a);
}

// Into [0, upper]; a NaN (from a NaN neighbour) becomes 0.
float limit(float value, float upper) {
    const float above_zero = value > 0.0f ? value : 0.0f;
    return std::min(above_zero, upper);
}

}  // namespace

Result<std::vector<ContourPolyline>> contour_segments(std::span<const float> heights, std::uint32_t width,
                                                      std::uint32_t height, float dx, float dy,
                                                      std::span<const float> levels) {
    QV_TRY(check_length(heights, width, height));
    if (width < 2 || height < 2) {
        return unexpected(Error::invalid_argument("Width and height must be at least 2 for contouring"));
    }
    if (non_positive(dx) || non_positive(dy)) return unexpected(Error::invalid_argument("dx and dy must be positive"));

    std::vector<ContourPolyline> out;
    const auto h = [&](std::uint32_t i, std::uint32_t j) { return heights[static_cast<std::size_t>(j) * width + i]; };
    for (const float z : levels) {
        for (std::uint32_t j = 0; j + 1 < height; ++j) {
            for (std::uint32_t i = 0; i + 1 < width; ++i) {
                const float tl = h(i, j), tr = h(i + 1, j), bl = h(i, j + 1), br = h(i + 1, j + 1);
                // Comparisons with NaN are false: a NaN corner counts as below.
                const int index = (tl >= z ? 1 : 0) | (tr >= z ? 2 : 0) | (bl >= z ? 4 : 0) | (br >= z ? 8 : 0);
                if (index == 0 || index == 15) continue;
                const float x0 = static_cast<float>(i) * dx, x1 = static_cast<float>(i + 1) * dx;
                const float y0 = static_cast<float>(j) * dy, y1 = static_cast<float>(j + 1) * dy;
                const Point top{x0 + crossing(tl, tr, z) * dx, y0};
                const Point left{x0, y0 + crossing(tl, bl, z) * dy};
                const Point right{x1, y0 + crossing(tr, br, z) * dy};
                const Point bottom{x0 + crossing(bl, br, z) * dx, y1};
                const auto emit = [&](const Point& a, const Point& b) { out.push_back({{a, b}, z}); };
                switch (index) {
                    case 1: emit(left, top); break;
                    case 2: emit(top, right); break;
                    case 3: emit(left, right); break;
                    case 4: emit(bottom, left); break;
                    case 5: emit(bottom, top); break;
                    // Saddles keep the two corners at or above the level apart.
                    case 6: emit(top, right); emit(bottom, left); break;
                    case 7: emit(bottom, right); break;
                    case 8: emit(right, bottom); break;
                    case 9: emit(left, top); emit(right, bottom); break;
                    case 10: emit(top, bottom); break;
                    case 11: emit(left, bottom); break;
                    case 12: emit(right, left); break;
                    case 13: emit(right, top); break;
                    case 14: emit(top, left); break;
                    default: break;
                }
            }
        }
    }
    return out;
}

Result<SlopeAspect> compute_slope_aspect(std::span<const float> heights, std::uint32_t width, std::uint32_t height,
                                         float dx, float dy) {
    QV_TRY(check_length(heights, width, height));
    if (width < 3 || height < 3) {
        return unexpected(Error::invalid_argument("Width and height must be at least 3 for finite differences"));
    }
    if (non_positive(dx) || non_positive(dy)) return unexpected(Error::invalid_argument("dx and dy must be positive"));

    constexpr float kPi = std::numbers::pi_v<float>;
    constexpr float kDegrees = 180.0f / kPi;
    SlopeAspect out;
    out.slope.resize(heights.size());
    out.aspect.resize(heights.size());
    const auto h = [&](std::uint32_t i, std::uint32_t j) { return heights[static_cast<std::size_t>(j) * width + i]; };
    for (std::uint32_t j = 0; j < height; ++j) {
        for (std::uint32_t i = 0; i < width; ++i) {
            const std::uint32_t il = i == 0 ? 0 : i - 1, ir = std::min(i + 1, width - 1);
            const std::uint32_t jl = j == 0 ? 0 : j - 1, jr = std::min(j + 1, height - 1);
            const float p = (h(ir, j) - h(il, j)) / (static_cast<float>(ir - il) * dx);
            const float q = (h(i, jr) - h(i, jl)) / (static_cast<float>(jr - jl) * dy);
            const float slope = std::atan(std::sqrt(p * p + q * q)) * kDegrees;
            float aspect = 0.0f;
            if (!(p == 0.0f && q == 0.0f)) {
                // Direction of steepest descent, clockwise from decreasing row index.
                float a = std::atan2(-q, -p) + kPi / 2.0f;
                if (a < 0.0f) {
                    a += 2.0f * kPi;
                } else if (a >= 2.0f * kPi) {
                    a -= 2.0f * kPi;
                }
                aspect = a * kDegrees;
            }
            const std::size_t k = static_cast<std::size_t>(j) * width + i;
            out.slope[k] = limit(slope, 90.0f);
            out.aspect[k] = limit(aspect, 360.0f);
        }
    }
    return out;
}

}  // namespace qv::terrain::spike
