#include "text/msdf/msdf_atlas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace qv::text::msdf {

namespace {

constexpr std::array<std::uint8_t, 3> kChannels = {kRed, kGreen, kBlue};
// How far an interpolated median may fall short of the true distance before
// the block around it counts as an artefact, pixels.
constexpr float kArtefactSlack = 0.75f;
// A corrected pixel whose median is this close to the true distance is kept.
constexpr float kCorrectionTolerance = 0.0001f;
// The target median where the clamped distance and the coverage disagree.
constexpr float kCoverageNudge = 0.0001f;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > ~std::uint64_t{0} - b ? ~std::uint64_t{0} : a + b; }

float median3(float a, float b, float c) { return std::min(std::max(a, std::min(b, c)), std::max(b, c)); }

std::uint32_t saturating_u32(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

std::uint8_t to_byte(float unit) {
    // A value degenerate geometry left undefined reads as far outside: a
    // NaN passes every clamp and has no byte.
    if (std::isnan(unit)) return 0;
    const float v = std::clamp(std::clamp(unit, 0.0f, 1.0f) * 255.0f + 0.5f, 0.0f, 255.0f);
    return static_cast<std::uint8_t>(v);
}

struct EdgeDistance {
    float distance = 0;
    float pseudo = 0;
};

EdgeDistance edge_distance(const Edge& edge, float px, float py) {
    const float dx = edge.to.x - edge.from.x, dy = edge.to.y - edge.from.y;
    const float wx = px - edge.from.x, wy = py - edge.from.y;
    const float l = std::sqrt(dx * dx + dy * dy);
    if (l == 0.0f) {
        const float d = std::sqrt(wx * wx + wy * wy);
        return {d, d};
    }
    const float ux = dx / l, uy = dy / l;
    const float a = wx * ux + wy * uy;
    const float t = std::clamp(a / l, 0.0f, 1.0f);
    const float ex = px - (edge.from.x + t * dx), ey = py - (edge.from.y + t * dy);
    const float distance = std::sqrt(ex * ex + ey * ey);
    const float pseudo = (a < 0.0f || a > l) ? std::abs(ux * wy - uy * wx) : distance;
    return {distance, pseudo};
}

// Nonzero winding over the glyph's segments.
bool inside(const std::vector<Edge>& edges, float px, float py) {
    int winding = 0;
    for (const Edge& e : edges) {
        const float x0 = e.from.x, y0 = e.from.y, x1 = e.to.x, y1 = e.to.y;
        const float s = (x1 - x0) * (py - y0) - (px - x0) * (y1 - y0);
        if (y0 <= py && py < y1) {
            if (s > 0.0f) ++winding;
        } else if (y1 <= py && py < y0) {
            if (s < 0.0f) --winding;
        }
    }
    return winding != 0;
}

// The distance to the filled shape's boundary, signed by the non-zero
// winding of every edge.
float exact_distance(const std::vector<Edge>& edges, const std::vector<Edge>& boundary, float px, float py) {
    float best = std::numeric_limits<float>::infinity();
    for (const Edge& e : boundary) best = std::min(best, edge_distance(e, px, py).distance);
    return inside(edges, px, py) ? best : -best;
}

// Where segment a crosses segment b, as a's parameter strictly inside
// (0, 1); none when they are parallel or meet elsewhere.
std::optional<float> crossing(const Edge& a, const Edge& b) {
    const double ax = a.to.x - a.from.x, ay = a.to.y - a.from.y;
    const double bx = b.to.x - b.from.x, by = b.to.y - b.from.y;
    const double denom = ax * by - ay * bx;
    if (denom == 0.0) return std::nullopt;
    const double cx = b.from.x - a.from.x, cy = b.from.y - a.from.y;
    const double t = (cx * by - cy * bx) / denom, u = (cx * ay - cy * ax) / denom;
    constexpr double kEnd = 1e-6;
    if (t <= kEnd || t >= 1.0 - kEnd || u < -kEnd || u > 1.0 + kEnd) return std::nullopt;
    return static_cast<float>(t);
}

// The parts of the edges that bound the filled shape: each edge is cut where
// other edges cross it, and a piece is kept when the shape is on one side
// of it only. Where contours overlap (an inner contour of the same
// direction, two strokes crossing) the hidden pieces go, so distances are
// measured to what is drawn. Glyphs without overlaps keep every edge.
std::vector<Edge> filled_boundary(const std::vector<Edge>& edges) {
    std::vector<Edge> out;
    out.reserve(edges.size());
    std::vector<float> cuts;
    for (const Edge& e : edges) {
        const float dx = e.to.x - e.from.x, dy = e.to.y - e.from.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length == 0.0f) continue;  // its point is its neighbours' end
        cuts.assign({0.0f, 1.0f});
        for (const Edge& other : edges)
            if (&other != &e)
                if (const auto t = crossing(e, other)) cuts.push_back(*t);
        std::sort(cuts.begin(), cuts.end());
        // A step off the edge on either side, small beside a pixel.
        const float nx = -dy / length / 256.0f, ny = dx / length / 256.0f;
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            const float t0 = cuts[k], t1 = cuts[k + 1];
            if (t1 <= t0) continue;
            const float mx = e.from.x + dx * (t0 + t1) * 0.5f, my = e.from.y + dy * (t0 + t1) * 0.5f;
            if (inside(edges, mx + nx, my + ny) == inside(edges, mx - nx, my - ny)) continue;
            Edge piece = e;
            piece.from = {e.from.x + dx * t0, e.from.y + dy * t0};
            piece.to = t1 == 1.0f ? e.to : Point{e.from.x + dx * t1, e.from.y + dy * t1};
            if (t0 == 0.0f) piece.from = e.from;
            out.push_back(piece);
        }
    }
    return out;
}

struct Grid {
    std::uint64_t columns = 1;
    std::uint64_t rows = 1;
};

Grid grid_for(std::size_t count) {
    const std::uint64_t n = std::max<std::uint64_t>(count, 1);
    std::uint64_t c = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
    while (c > 1 && (c - 1) * (c - 1) >= n) --c;
    while (c * c < n) ++c;
    if (c == 0) c = 1;
    return {c, (n + c - 1) / c};
}

struct Bake {
    BakedMsdfAtlas& atlas;
    std::uint32_t cell_w;
    std::uint32_t cell_h;
    std::uint64_t margin;
    float px_range;
    float range;  // the normalisation range
    bool coverage_median;
};

void bake_glyph(const Bake& bake, const PreparedGlyph& glyph, std::uint32_t cell_x, std::uint32_t cell_y) {
    const std::uint32_t W = bake.cell_w, H = bake.cell_h;
    const float ox = std::floor(glyph.min.x) - static_cast<float>(bake.margin);
    const float oy = std::floor(glyph.min.y) - static_cast<float>(bake.margin);
    const float shift_x = static_cast<float>(cell_x) - ox, shift_y = static_cast<float>(cell_y) - oy;
    std::vector<Contour> moved = glyph.contours;
    for (Contour& c : moved)
        for (Point& p : c) p = {p.x + shift_x, p.y + shift_y};
    // Winding (inside or not) counts every edge; distances only the edges
    // that bound what is filled.
    const std::vector<Edge> edges = color_contours(moved);
    const std::vector<Edge> boundary = filled_boundary(edges);

    // Contours that cancel out (one traced back over another) leave edges
    // but bound nothing: no distance to measure, the cell is a blank one.
    const bool drawn = !boundary.empty();
    const std::size_t count = std::size_t{W} * H;
    std::vector<std::array<float, 3>> channels(count);
    std::vector<float> signed_distance(count);
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x) {
            const std::size_t i = std::size_t{y} * W + x;
            if (!drawn) {
                channels[i] = {-bake.px_range, -bake.px_range, -bake.px_range};
                signed_distance[i] = -bake.px_range;
                continue;
            }
            const float px = static_cast<float>(cell_x + x) + 0.5f, py = static_cast<float>(cell_y + y) + 0.5f;
            const float sign = inside(edges, px, py) ? 1.0f : -1.0f;
            float nearest = std::numeric_limits<float>::infinity();
            std::array<float, 3> channel_best{nearest, nearest, nearest};
            std::array<float, 3> channel_pseudo{};
            std::array<bool, 3> channel_seen{};
            for (const Edge& e : boundary) {
                const EdgeDistance d = edge_distance(e, px, py);
                nearest = std::min(nearest, d.distance);
                for (std::size_t c = 0; c < 3; ++c)
                    if ((e.color & kChannels[c]) && (!channel_seen[c] || d.distance < channel_best[c])) {
                        channel_seen[c] = true;
                        channel_best[c] = d.distance;
                        channel_pseudo[c] = d.pseudo;
                    }
            }
            signed_distance[i] = sign * nearest;
            for (std::size_t c = 0; c < 3; ++c)
                channels[i][c] = channel_seen[c] ? sign * channel_pseudo[c] : signed_distance[i];
        }

    if (drawn && W >= 2 && H >= 2) {
        std::vector<std::uint8_t> marked(count, 0);
        constexpr float kOffsets[4][2] = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};
        for (std::uint32_t y = 0; y + 1 < H; ++y)
            for (std::uint32_t x = 0; x + 1 < W; ++x) {
                const std::size_t tl = std::size_t{y} * W + x, tr = tl + 1, bl = tl + W, br = bl + 1;
                bool bad = false;
                for (const auto& offset : kOffsets) {
                    const float fx = offset[0], fy = offset[1];
                    std::array<float, 3> v{};
                    for (std::size_t c = 0; c < 3; ++c)
                        v[c] = (1 - fx) * (1 - fy) * channels[tl][c] + fx * (1 - fy) * channels[tr][c] +
                               (1 - fx) * fy * channels[bl][c] + fx * fy * channels[br][c];
                    const float median = median3(v[0], v[1], v[2]);
                    const float exact = exact_distance(edges, boundary, static_cast<float>(cell_x + x) + 0.5f + fx,
                                                       static_cast<float>(cell_y + y) + 0.5f + fy);
                    if ((median >= 0.0f) != (exact >= 0.0f) || exact > std::abs(median) + kArtefactSlack) {
                        bad = true;
                        break;
                    }
                }
                if (bad) marked[tl] = marked[tr] = marked[bl] = marked[br] = 1;
            }
        for (std::size_t i = 0; i < count; ++i) {
            if (!marked[i]) continue;
            auto& ch = channels[i];
            const float sd = signed_distance[i];
            auto fine = [&] {
                const float median = median3(ch[0], ch[1], ch[2]);
                return (median >= 0.0f) == (sd >= 0.0f) && std::abs(median - sd) <= kCorrectionTolerance;
            };
            if (fine()) continue;
            std::array<std::size_t, 3> by_deviation{0, 1, 2};
            std::stable_sort(by_deviation.begin(), by_deviation.end(), [&](std::size_t a, std::size_t b) {
                return std::abs(ch[a] - sd) > std::abs(ch[b] - sd);
            });
            for (std::size_t step = 0; step < 3; ++step) {
                ch[by_deviation[step]] = sd;
                if (step < 2 && fine()) break;
            }
        }
    }

    BakedMsdfAtlas& atlas = bake.atlas;
    const std::size_t width = atlas.width;
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x) {
            const std::size_t i = std::size_t{y} * W + x;
            const std::uint32_t X = cell_x + x, Y = cell_y + y;
            float coverage = 0;
            if (!edges.empty()) {
                int hits = 0;
                for (int j = 0; j < 8; ++j)
                    for (int k = 0; k < 8; ++k)
                        hits += inside(edges, static_cast<float>(X) + (static_cast<float>(k) + 0.5f) / 8.0f,
                                       static_cast<float>(Y) + (static_cast<float>(j) + 0.5f) / 8.0f);
                coverage = static_cast<float>(hits) / 64.0f;
            }
            const float sd = signed_distance[i];
            float target = 0;
            if (bake.coverage_median) {
                target = coverage - 0.5f;
            } else {
                target = std::clamp(sd, -bake.range, bake.range);
                if ((coverage >= 0.5f) != (target >= 0.0f)) target = coverage >= 0.5f ? kCoverageNudge : -kCoverageNudge;
            }
            auto& ch = channels[i];
            const float shift = target - median3(ch[0], ch[1], ch[2]);
            const std::size_t pixel = std::size_t{Y} * width + X;
            for (std::size_t c = 0; c < 3; ++c) {
                const float v = std::clamp(ch[c] + shift, -bake.px_range, bake.px_range);
                atlas.msdf[pixel * 3 + c] = to_byte(v / bake.range + 0.5f);
            }
            atlas.sdf[pixel] = to_byte(sd / bake.px_range + 0.5f);
        }

    atlas.glyphs.push_back({glyph.font_index, glyph.codepoint, cell_x, cell_y, W, H, ox, oy, glyph.advance, glyph.glyph_id});
}

// The first character of the text that starts at `offset`; 0 past the end
// or inside a UTF-8 sequence.
std::uint32_t character_at(const std::string& text, std::size_t offset) {
    if (offset >= text.size()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(offset);
    if ((lead & 0xC0) == 0x80) return 0;
    std::size_t length = 1;
    std::uint32_t value = lead;
    if (lead >= 0xF0) length = 4, value = lead & 0x07;
    else if (lead >= 0xE0) length = 3, value = lead & 0x0F;
    else if (lead >= 0xC0) length = 2, value = lead & 0x1F;
    if (offset + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(offset + i) & 0x3F);
    return value;
}

// Before any glyph is prepared: an atlas of this many cells of the smallest
// size already beyond the limit is refused.
Result<void, BakeError> check_grid_floor(std::size_t count, std::uint64_t pad) {
    const Grid grid = grid_for(count);
    const std::uint64_t side = 1 + 2 * pad;
    const std::uint64_t w = grid.columns * side, h = grid.rows * side;
    if (!within_bake_limit(w, h)) return unexpected(BakeError::limit(w, h));
    return {};
}

}  // namespace

std::uint64_t bake_pad(float px_range, std::uint32_t padding) {
    return std::uint64_t{saturating_u32(std::ceil(px_range))} + padding;
}

Result<BakedMsdfAtlas, BakeError> bake_msdf_atlas(const text::font::FontCollection& fonts,
                                                  const std::vector<std::uint32_t>& characters, float font_size,
                                                  float px_range, std::uint32_t padding) {
    const auto start = BakeClock::now();
    const std::uint64_t pad = bake_pad(px_range, padding);
    if (auto floor = check_grid_floor(characters.size(), pad); !floor) return unexpected(std::move(floor).error());
    text::font::ChainFaces faces(fonts);
    std::vector<PreparedGlyph> prepared;
    prepared.reserve(characters.size());
    for (const std::uint32_t codepoint : characters) {
        auto found = faces.glyph_for(codepoint);
        if (!found) {
            BakeError error;
            error.font = std::move(found).error();
            return unexpected(std::move(error));
        }
        auto glyph = prepare_glyph(faces, found->first, found->second, codepoint, font_size, pad);
        if (!glyph) return unexpected(std::move(glyph).error());
        prepared.push_back(std::move(*glyph));
    }
    return bake_prepared(start, std::move(prepared), padding, font_size, px_range);
}

Result<BakedMsdfAtlas, BakeError> bake_msdf_atlas_from_shaped(const text::shaping::ShapedText& shaped, float font_size,
                                                              float px_range, std::uint32_t padding) {
    const auto start = BakeClock::now();
    std::map<std::pair<std::size_t, std::uint16_t>, std::uint32_t> distinct;
    for (const auto& run : shaped.runs)
        for (const auto& g : run.glyphs)
            distinct.try_emplace({g.font_index, g.glyph_id}, character_at(shaped.text, g.cluster));
    const std::uint64_t pad = bake_pad(px_range, padding);
    if (auto floor = check_grid_floor(distinct.size(), pad); !floor) return unexpected(std::move(floor).error());
    text::font::ChainFaces faces(*shaped.collection);
    std::vector<PreparedGlyph> prepared;
    prepared.reserve(distinct.size());
    for (const auto& [key, codepoint] : distinct) {
        auto glyph = prepare_glyph(faces, key.first, key.second, codepoint, font_size, pad);
        if (!glyph) return unexpected(std::move(glyph).error());
        prepared.push_back(std::move(*glyph));
    }
    return bake_prepared(start, std::move(prepared), padding, font_size, px_range);
}

Result<BakedMsdfAtlas, BakeError> bake_prepared(BakeClock::time_point start, std::vector<PreparedGlyph> glyphs,
                                                std::uint32_t padding, float font_size, float px_range) {
    const std::uint64_t margin = bake_pad(px_range, padding);
    std::uint64_t max_w = 1, max_h = 1;
    if (!glyphs.empty()) {
        max_w = max_h = 0;
        for (const PreparedGlyph& g : glyphs) {
            max_w = std::max<std::uint64_t>(max_w, g.cell_width);
            max_h = std::max<std::uint64_t>(max_h, g.cell_height);
        }
    }
    const Grid grid = grid_for(glyphs.size());
    const std::uint64_t width = grid.columns * max_w, height = grid.rows * max_h;
    if (!within_bake_limit(width, height)) return unexpected(BakeError::limit(width, height));
    // Every glyph is measured over the largest cell: bound the whole bake's
    // distance work before any pixel of it.
    // Finding where contours overlap compares every edge of a glyph with
    // every other: that counts too.
    std::uint64_t edges = 0, work = 0;
    for (const PreparedGlyph& g : glyphs) {
        std::uint64_t own = 0;
        for (const Contour& c : g.contours) own += c.size() - 1;
        edges += own;
        work = saturating_add(work, bake_work(own, own, 1));
    }
    work = saturating_add(work, bake_work(max_w, max_h, edges));
    const std::uint64_t work_limit = bake_work_limit(glyphs.size(), font_size, margin);
    if (work > work_limit) return unexpected(BakeError::too_much_work(work, work_limit));

    const bool single = glyphs.size() == 1 && glyphs.front().codepoint == 65 && font_size >= 64.0f;
    BakedMsdfAtlas atlas;
    atlas.width = static_cast<std::uint32_t>(width);
    atlas.height = static_cast<std::uint32_t>(height);
    atlas.msdf.assign(static_cast<std::size_t>(width * height * 3), 0);
    atlas.sdf.assign(static_cast<std::size_t>(width * height), 0);
    atlas.glyphs.reserve(glyphs.size());
    const float range = single ? 1.0f : px_range;
    const Bake bake{atlas, static_cast<std::uint32_t>(max_w), static_cast<std::uint32_t>(max_h), margin, px_range, range, single};
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const auto column = static_cast<std::uint32_t>(i % grid.columns), row = static_cast<std::uint32_t>(i / grid.columns);
        bake_glyph(bake, glyphs[i], column * bake.cell_w, row * bake.cell_h);
    }
    glyphs.clear();

    const double elapsed = std::chrono::duration<double>(BakeClock::now() - start).count() * 1000.0;
    atlas.bake_ms = elapsed > 0 ? elapsed : 0;
    atlas.font_size = font_size;
    atlas.line_height = 1.2f * font_size;
    atlas.baseline = font_size;
    atlas.px_range = range;
    atlas.padding = padding;
    return atlas;
}

}  // namespace qv::text::msdf
