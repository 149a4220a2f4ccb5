#include "text/shaping/outline_coverage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::text::shaping {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Saturating: negative and NaN give 0.
std::size_t saturated_index(double v) {
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(v);
}

class Flattener {
public:
    Flattener(PixelPoint origin, std::size_t budget) : origin_(origin), budget_(budget) {}

    bool flatten(const text::font::PathBuilder& path, FlatOutline& out) {
        out.min_x = out.min_y = kInf;
        out.max_x = out.max_y = -kInf;
        out_ = &out;
        std::vector<PixelPoint> contour;
        PixelPoint current{}, start{};
        for (const text::font::PathCommand& command : path.commands) {
            const auto& p = command.points;
            switch (command.verb) {
                case text::font::PathVerb::Move:
                    if (!contour.empty()) out.contours.push_back(std::move(contour));
                    contour.clear();
                    current = start = {p[0].x, p[0].y};
                    if (!append(contour, current)) return false;
                    break;
                case text::font::PathVerb::Line:
                    current = {p[0].x, p[0].y};
                    if (!append(contour, current)) return false;
                    break;
                case text::font::PathVerb::Quad: {
                    const PixelPoint p0 = current, p1{p[0].x, p[0].y}, p2{p[1].x, p[1].y};
                    const PixelPoint d{p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y};
                    const float s = squared(2 * d.x, 2 * d.y);
                    if (!interior(contour, flattening_segments(s), [&](float t) {
                            return PixelPoint{p0.x + 2 * t * (p1.x - p0.x) + t * t * d.x,
                                              p0.y + 2 * t * (p1.y - p0.y) + t * t * d.y};
                        }))
                        return false;
                    current = p2;
                    if (!append(contour, current)) return false;
                    break;
                }
                case text::font::PathVerb::Cubic: {
                    const PixelPoint p0 = current, p1{p[0].x, p[0].y}, p2{p[1].x, p[1].y}, p3{p[2].x, p[2].y};
                    const float a = squared(6 * (p0.x - 2 * p1.x + p2.x), 6 * (p0.y - 2 * p1.y + p2.y));
                    const float b = squared(6 * (p1.x - 2 * p2.x + p3.x), 6 * (p1.y - 2 * p2.y + p3.y));
                    const float s = std::isnan(b) ? a : std::max(a, b);
                    const PixelPoint c2{3 * p0.x - 6 * p1.x + 3 * p2.x, 3 * p0.y - 6 * p1.y + 3 * p2.y};
                    const PixelPoint c3{p3.x - p0.x + 3 * (p1.x - p2.x), p3.y - p0.y + 3 * (p1.y - p2.y)};
                    if (!interior(contour, flattening_segments(s), [&](float t) {
                            return PixelPoint{p0.x + 3 * t * (p1.x - p0.x) + t * t * c2.x + t * t * t * c3.x,
                                              p0.y + 3 * t * (p1.y - p0.y) + t * t * c2.y + t * t * t * c3.y};
                        }))
                        return false;
                    current = p3;
                    if (!append(contour, current)) return false;
                    break;
                }
                case text::font::PathVerb::Close: {
                    const PixelPoint shifted = shift(start);
                    if (contour.empty() || !(contour.back().x == shifted.x && contour.back().y == shifted.y)) {
                        if (!append(contour, start)) return false;
                    }
                    out.contours.push_back(std::move(contour));
                    contour.clear();
                    current = start;
                    break;
                }
            }
        }
        // Glyph paths end every sub-path with a close: anything left is dropped.
        return true;
    }

private:
    static float squared(float x, float y) { return x * x + y * y; }

    PixelPoint shift(PixelPoint p) const { return {p.x + origin_.x, p.y + origin_.y}; }

    bool append(std::vector<PixelPoint>& contour, PixelPoint unshifted) {
        if (used_ == budget_) return false;
        ++used_;
        const PixelPoint p = shift(unshifted);
        contour.push_back(p);
        if (!std::isnan(p.x)) {
            out_->min_x = std::min(out_->min_x, p.x);
            out_->max_x = std::max(out_->max_x, p.x);
        }
        if (!std::isnan(p.y)) {
            out_->min_y = std::min(out_->min_y, p.y);
            out_->max_y = std::max(out_->max_y, p.y);
        }
        return true;
    }

    template <class Curve>
    bool interior(std::vector<PixelPoint>& contour, std::uint64_t n, Curve curve) {
        if (n == 1 || n >= (std::uint64_t{1} << 32)) return true;
        if (n - 1 > budget_ - used_) return false;
        const float step = 1.0f / static_cast<float>(n);
        float t = 0;
        for (std::uint64_t k = 1; k < n; ++k) {
            t += step;
            if (!append(contour, curve(t))) return false;
        }
        return true;
    }

    PixelPoint origin_;
    std::size_t budget_;
    std::size_t used_ = 0;
    FlatOutline* out_ = nullptr;
};

int winding(const FlatOutline& outline, float x, float y) {
    int total = 0;
    for (const auto& contour : outline.contours) {
        for (std::size_t i = 1; i < contour.size(); ++i) {
            const PixelPoint a = contour[i - 1], b = contour[i];
            const double l = (double(b.x) - a.x) * (double(y) - a.y) - (double(x) - a.x) * (double(b.y) - a.y);
            if (a.y <= y && y < b.y && l > 0) ++total;
            else if (b.y <= y && y < a.y && l < 0) --total;
        }
    }
    return total;
}

}  // namespace

std::uint64_t flattening_segments(float s) {
    if (std::isnan(s)) return 1;
    if (s <= 331776.0f) {
        for (std::uint64_t k = 1; k < 24; ++k) {
            const double k4 = double(k * k * k * k);
            if (k4 >= s) return k;
        }
        return 24;
    }
    const double root = std::sqrt(std::sqrt(double(s)));
    if (root >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(root));
}

Result<std::vector<FlatOutline>, std::string> flatten_outlines(std::span<const PositionedOutline> outlines,
                                                               PixelPoint origin, std::size_t max_points) {
    std::vector<FlatOutline> flat(outlines.size());
    Flattener flattener(origin, max_points);
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        if (!flattener.flatten(outlines[i].outline, flat[i]))
            return unexpected("glyph outlines need more than " + std::to_string(max_points) +
                              " points to rasterise at this size");
    }
    return flat;
}

void rasterize_coverage(std::span<const FlatOutline> outlines, std::size_t width, std::size_t height,
                        std::span<float> image) {
    if (width == 0 || height == 0 || outlines.empty()) return;
    float min_x = kInf, min_y = kInf, max_x = -kInf, max_y = -kInf;
    for (const FlatOutline& o : outlines) {
        min_x = std::min(min_x, o.min_x);
        min_y = std::min(min_y, o.min_y);
        max_x = std::max(max_x, o.max_x);
        max_y = std::max(max_y, o.max_y);
    }
    const std::size_t c0 = saturated_index(std::floor(double(min_x)));
    const std::size_t c1 = std::min(width, saturated_index(std::ceil(double(max_x))));
    const std::size_t r0 = saturated_index(std::floor(double(min_y)));
    const std::size_t r1 = std::min(height, saturated_index(std::ceil(double(max_y))));
    for (std::size_t r = r0; r < r1; ++r) {
        for (std::size_t c = c0; c < c1; ++c) {
            int covered = 0;
            for (int j = 0; j < 8; ++j) {
                const float y = static_cast<float>(r) + (static_cast<float>(j) + 0.5f) * 0.125f;
                for (int i = 0; i < 8; ++i) {
                    const float x = static_cast<float>(c) + (static_cast<float>(i) + 0.5f) * 0.125f;
                    for (const FlatOutline& o : outlines) {
                        if (!(o.min_x <= x && x <= o.max_x && o.min_y <= y && y <= o.max_y)) continue;
                        if (winding(o, x, y) != 0) {
                            ++covered;
                            break;
                        }
                    }
                }
            }
            image[r * width + c] = static_cast<float>(covered) * 0.015625f;
        }
    }
}

}  // namespace qv::text::shaping
