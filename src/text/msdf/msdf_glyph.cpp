#include "text/msdf/msdf_glyph.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <utility>

namespace qv::text::msdf {

namespace {

// Curves are flattened to within this distance of the true outline, pixels.
constexpr float kFlattenTolerance = 0.125f;
// cos 0.75 in single precision: a sharper turn is a corner.
constexpr float kCornerDot = 0.7316889f;
// Before flattening, a glyph whose control points span more than this is
// refused: the flattened glyph cannot fit the atlas limit by any margin
// worth keeping, and the curve counts stay small.
constexpr double kMaxControlExtent = 4.0 * static_cast<double>(kMaxAtlasSide);

constexpr std::uint8_t kPalette[3] = {kCyan, kMagenta, kYellow};

// IEEE 754 total order of 32-bit floats as an unsigned key.
std::uint32_t total_order_key(float v) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

int compare_points(Point a, Point b) {
    const std::uint32_t ax = total_order_key(a.x), bx = total_order_key(b.x);
    if (ax != bx) return ax < bx ? -1 : 1;
    const std::uint32_t ay = total_order_key(a.y), by = total_order_key(b.y);
    if (ay != by) return ay < by ? -1 : 1;
    return 0;
}

std::uint64_t segment_count(float length_measure) {
    float n = std::sqrt(length_measure / (8.0f * kFlattenTolerance));
    if (!(n >= 1.0f)) n = 1.0f;
    return n <= 24.0f ? static_cast<std::uint64_t>(std::ceil(n)) : static_cast<std::uint64_t>(std::floor(n));
}

float length(Point p) { return std::sqrt(p.x * p.x + p.y * p.y); }

Point second_difference(Point a, Point b, Point c) { return {a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y}; }

void append_quadratic(Contour& contour, Point from, Point ctrl, Point to) {
    const std::uint64_t n = segment_count(2.0f * length(second_difference(from, ctrl, to)));
    if (n != 1) {
        const float step = 1.0f / static_cast<float>(n);
        float t = step;
        for (std::uint64_t i = 1; i < n; ++i, t += step) {
            const float u = 1.0f - t;
            contour.push_back({u * u * from.x + 2 * u * t * ctrl.x + t * t * to.x,
                               u * u * from.y + 2 * u * t * ctrl.y + t * t * to.y});
        }
    }
    contour.push_back(to);
}

void append_cubic(Contour& contour, Point from, Point c1, Point c2, Point to) {
    const float m = std::max(length(second_difference(from, c1, c2)), length(second_difference(c1, c2, to)));
    const std::uint64_t n = segment_count(6.0f * m);
    if (n != 1) {
        const float step = 1.0f / static_cast<float>(n);
        float t = step;
        for (std::uint64_t i = 1; i < n; ++i, t += step) {
            const float u = 1.0f - t;
            const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
            contour.push_back({a * from.x + b * c1.x + c * c2.x + d * to.x, a * from.y + b * c1.y + c * c2.y + d * to.y});
        }
    }
    contour.push_back(to);
}

// max(ceil(extent), 1) + 2 pad, with a negative or NaN extent counting as 0.
std::uint64_t cell_side(double extent, std::uint64_t pad) {
    const double rounded = std::ceil(extent);
    const std::uint64_t whole = rounded >= 1.0 ? static_cast<std::uint64_t>(rounded) : 0;
    return std::max<std::uint64_t>(whole, 1) + 2 * pad;
}

Point unit(Point d) {
    const float l = length(d);
    if (l == 0.0f) return {0, 0};
    return {d.x / l, d.y / l};
}

}  // namespace

BakeError BakeError::limit(std::uint64_t width, std::uint64_t height) {
    BakeError e;
    e.kind = Kind::Limit;
    e.width = width;
    e.height = height;
    return e;
}

BakeError BakeError::glyph_box(std::size_t font_index, std::uint16_t glyph_id, std::uint64_t width,
                               std::uint64_t height, float font_size) {
    BakeError e;
    e.kind = Kind::GlyphBox;
    e.font_index = font_index;
    e.glyph_id = glyph_id;
    e.width = width;
    e.height = height;
    e.font_size = font_size;
    return e;
}

BakeError BakeError::too_much_work(std::uint64_t work, std::uint64_t work_limit) {
    BakeError e;
    e.kind = Kind::Work;
    e.work = work;
    e.work_limit = work_limit;
    return e;
}

std::string BakeError::message() const {
    switch (kind) {
        case Kind::Font: return font.message();
        case Kind::GlyphBox: {
            const auto size = std::to_string(static_cast<long long>(std::lround(font_size)));
            return "MSDF glyph " + std::to_string(glyph_id) + " of font " + std::to_string(font_index) + " spans " +
                   std::to_string(width) + "x" + std::to_string(height) + " pixels, beyond " +
                   std::to_string(static_cast<int>(kMaxGlyphEms)) + " em at " + size + " px per em";
        }
        case Kind::Work:
            return "MSDF atlas needs " + std::to_string(work) +
                   " edge tests (cell pixels x edges, and each glyph's edge pairs), beyond its limit of " +
                   std::to_string(work_limit);
        case Kind::Limit: break;
    }
    return "MSDF atlas of " + std::to_string(width) + "x" + std::to_string(height) + " pixels exceeds the bake limit";
}

std::uint64_t bake_work_limit(std::size_t glyphs, float font_size, std::uint64_t pad) {
    const double side = std::ceil(kWorkEmsPerGlyph * std::max(0.0, static_cast<double>(font_size))) + 2.0 * pad;
    const double allowed = static_cast<double>(glyphs) * side * side * static_cast<double>(kWorkEdgesPerGlyph);
    if (!(allowed < 1.8e19)) return ~std::uint64_t{0};
    return std::max(kMinBakeWork, static_cast<std::uint64_t>(allowed));
}

std::uint64_t bake_work(std::uint64_t cell_width, std::uint64_t cell_height, std::uint64_t edges) {
    constexpr std::uint64_t kMax = ~std::uint64_t{0};
    if (cell_width != 0 && cell_height > kMax / cell_width) return kMax;
    const std::uint64_t pixels = cell_width * cell_height;
    if (pixels != 0 && edges > kMax / pixels) return kMax;
    return pixels * edges;
}

bool within_bake_limit(std::uint64_t width, std::uint64_t height) {
    if (width > kMaxAtlasSide || height > kMaxAtlasSide) return false;
    return width * height * 3 <= kMaxAtlasBytes;
}

std::vector<Contour> flatten_outline(const text::font::PathBuilder& path, float scale) {
    std::vector<Contour> contours;
    Contour contour;
    Point current{};
    auto finish = [&] {
        if (!contour.empty()) contours.push_back(std::move(contour));
        contour.clear();
    };
    for (const auto& command : path.commands) {
        auto at = [&](std::size_t i) { return Point{command.points[i].x * scale, command.points[i].y * scale}; };
        switch (command.verb) {
            case text::font::PathVerb::Move:
                finish();
                current = at(0);
                contour.push_back(current);
                break;
            case text::font::PathVerb::Line:
                current = at(0);
                contour.push_back(current);
                break;
            case text::font::PathVerb::Quad:
                append_quadratic(contour, current, at(0), at(1));
                current = at(1);
                break;
            case text::font::PathVerb::Cubic:
                append_cubic(contour, current, at(0), at(1), at(2));
                current = at(2);
                break;
            case text::font::PathVerb::Close:
                if (!contour.empty() && !(contour.back() == contour.front())) contour.push_back(contour.front());
                finish();
                break;
        }
    }
    finish();
    return contours;
}

Result<PreparedGlyph, BakeError> prepare_glyph(text::font::ChainFaces& faces, std::size_t font_index, std::uint16_t glyph_id,
                                               std::uint32_t codepoint, float font_size, std::uint64_t pad) {
    auto font_error = [](text::font::TextError e) {
        BakeError out;
        out.font = std::move(e);
        return unexpected(std::move(out));
    };
    auto metrics = faces.metrics(font_index);
    if (!metrics) return font_error(std::move(metrics).error());
    const float scale = font_size / static_cast<float>(metrics->units_per_em);
    auto advance = faces.advance(font_index, glyph_id);
    if (!advance) return font_error(std::move(advance).error());

    PreparedGlyph glyph;
    glyph.font_index = font_index;
    glyph.codepoint = codepoint;
    glyph.glyph_id = glyph_id;
    glyph.advance = scale * static_cast<float>(*advance);

    auto outline = faces.outline(font_index, glyph_id);
    if (!outline && outline.error().kind != text::font::TextError::Kind::MissingOutline)
        return font_error(std::move(outline).error());
    if (outline) {
        // The control points bound the curves: refuse a glyph far beyond
        // the atlas limit before flattening it.
        double lo_x = 0, lo_y = 0, hi_x = 0, hi_y = 0;
        bool any = false;
        for (const auto& command : outline->commands)
            for (const auto& p : command.points) {
                const double x = static_cast<double>(p.x * scale), y = static_cast<double>(p.y * scale);
                if (!any) lo_x = hi_x = x, lo_y = hi_y = y, any = true;
                lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x);
                lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
            }
        if (any && !(hi_x - lo_x <= kMaxControlExtent && hi_y - lo_y <= kMaxControlExtent))
            return unexpected(BakeError::limit(cell_side(std::min(hi_x - lo_x, 1e18), pad),
                                               cell_side(std::min(hi_y - lo_y, 1e18), pad)));

        glyph.contours = flatten_outline(*outline, scale);
    }

    if (glyph.contours.empty()) {
        const std::uint64_t side = cell_side(0.0, pad);
        if (!within_bake_limit(side, side)) return unexpected(BakeError::limit(side, side));
        glyph.cell_width = glyph.cell_height = static_cast<std::uint32_t>(side);
        return glyph;
    }
    glyph.min = glyph.max = glyph.contours.front().front();
    for (const Contour& c : glyph.contours)
        for (const Point& p : c) {
            glyph.min.x = std::min(glyph.min.x, p.x), glyph.min.y = std::min(glyph.min.y, p.y);
            glyph.max.x = std::max(glyph.max.x, p.x), glyph.max.y = std::max(glyph.max.y, p.y);
        }
    const std::uint64_t w = cell_side(static_cast<double>(glyph.max.x - glyph.min.x), pad);
    const std::uint64_t h = cell_side(static_cast<double>(glyph.max.y - glyph.min.y), pad);
    if (!within_bake_limit(w, h)) return unexpected(BakeError::limit(w, h));
    const double em_limit = kMaxGlyphEms * static_cast<double>(font_size);
    if (!(static_cast<double>(glyph.max.x - glyph.min.x) <= em_limit &&
          static_cast<double>(glyph.max.y - glyph.min.y) <= em_limit))
        return unexpected(BakeError::glyph_box(font_index, glyph_id, w, h, font_size));
    glyph.cell_width = static_cast<std::uint32_t>(w);
    glyph.cell_height = static_cast<std::uint32_t>(h);
    return glyph;
}

std::size_t canonical_index(std::span<const Point> points, std::span<const std::size_t> candidates) {
    if (candidates.empty() || points.size() < 2) return candidates.empty() ? 0 : candidates.front();
    const std::size_t c = points.size() - 1;
    std::size_t best = candidates.front();
    for (std::size_t k = 1; k < candidates.size(); ++k) {
        const std::size_t i = candidates[k];
        int order = compare_points(points[i], points[best]);
        if (order == 0) order = compare_points(points[(i + 1) % c], points[(best + 1) % c]);
        if (order < 0) best = i;
    }
    return best;
}

std::vector<std::size_t> sharp_corners(std::span<const Point> contour) {
    std::vector<std::size_t> corners;
    if (contour.size() < 3) return corners;
    const std::size_t e = contour.size() - 1;
    for (std::size_t i = 0; i < e; ++i) {
        const Point prev = contour[(i + e - 1) % e], here = contour[i], next = contour[(i + 1) % e];
        const Point in = unit({here.x - prev.x, here.y - prev.y});
        const Point out = unit({next.x - here.x, next.y - here.y});
        if (in.x * out.x + in.y * out.y < kCornerDot) corners.push_back(i);
    }
    return corners;
}

std::vector<Edge> color_contours(const std::vector<Contour>& contours) {
    std::vector<Point> keys;
    keys.reserve(contours.size());
    std::vector<std::size_t> all;
    for (const Contour& c : contours) {
        all.resize(c.size() > 1 ? c.size() - 1 : 0);
        std::iota(all.begin(), all.end(), std::size_t{0});
        keys.push_back(c[canonical_index(c, all)]);
    }
    std::vector<std::size_t> order(contours.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compare_points(keys[a], keys[b]) < 0; });

    std::vector<Edge> edges;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Contour& c = contours[order[k]];
        if (c.size() < 2) continue;
        const std::size_t e = c.size() - 1;
        const std::vector<std::size_t> corners = sharp_corners(c);
        if (corners.empty()) {
            for (std::size_t i = 0; i < e; ++i) edges.push_back({c[i], c[i + 1], kWhite});
            continue;
        }
        const std::size_t start = canonical_index(c, corners);
        const std::size_t m = corners.size() == 1 ? std::min<std::size_t>(e, 3) : corners.size();
        std::vector<std::uint8_t> colors(m);
        for (std::size_t j = 0; j < m; ++j) colors[j] = kPalette[(k + j) % 3];
        if (m != 1 && colors[m - 1] == colors[0]) {
            for (std::uint8_t p : kPalette)
                if (p != colors[0] && p != colors[m - 2]) {
                    colors[m - 1] = p;
                    break;
                }
        }
        std::vector<std::size_t> positions;
        positions.reserve(corners.size());
        for (std::size_t corner : corners) positions.push_back((corner + e - start) % e);
        std::sort(positions.begin(), positions.end());
        for (std::size_t i = 0; i < e; ++i) {
            const std::size_t u = (i + e - start % e) % e;
            std::size_t segment = 0;
            if (corners.size() == 1) {
                segment = std::min(m - 1, m * u / e);
            } else {
                segment = static_cast<std::size_t>(std::upper_bound(positions.begin(), positions.end(), u) -
                                                   positions.begin()) - 1;
            }
            edges.push_back({c[i], c[i + 1], colors[segment]});
        }
    }
    return edges;
}

}  // namespace qv::text::msdf
