#include "text/labels/msdf_atlas.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <utility>

#include "foundation/util/debug_text.hpp"

namespace qv::text::labels {

using text::msdf::AtlasMetricsJson;
using text::msdf::GlyphMetricsJson;

namespace {

template <class T>
std::optional<T> parse_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string hex_code_point(std::uint32_t code_point) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", code_point);
    return buffer;
}

std::string non_positive(const GlyphKey& key) {
    return "Atlas glyph " + std::to_string(key.font_index) + ":" + std::to_string(key.glyph_id) +
           " has non-positive dimensions";
}

GlyphMetrics metrics_of(const GlyphMetricsJson& g, const GlyphKey& key, std::uint32_t code_point, double width,
                        double height) {
    GlyphMetrics m;
    m.u0 = static_cast<float>(g.x / width);
    m.v0 = static_cast<float>(g.y / height);
    m.u1 = static_cast<float>((g.x + g.w) / width);
    m.v1 = static_cast<float>((g.y + g.h) / height);
    m.font_index = key.font_index;
    m.code_point = code_point;
    m.width = static_cast<float>(g.w);
    m.height = static_cast<float>(g.h);
    m.offset_x = static_cast<float>(g.ox.value_or(0.0));
    m.offset_y = static_cast<float>(g.oy.value_or(0.0));
    m.advance = static_cast<float>(g.adv.value_or(g.w));
    m.glyph_id = key.glyph_id;
    return m;
}

// Not positive, NaN included.
bool has_no_area(const GlyphMetricsJson& g) { return !(g.w > 0.0) || !(g.h > 0.0); }

std::string missing_shaped_glyph(std::size_t font_index, std::uint16_t glyph_id) {
    return "Atlas is missing shaped glyph " + std::to_string(font_index) + ":" + std::to_string(glyph_id);
}

const GlyphMetrics* glyph_by_identity(const AtlasTables& atlas, std::size_t font_index, std::uint16_t glyph_id) {
    const auto found = atlas.glyphs.find(GlyphKey{font_index, glyph_id});
    return found == atlas.glyphs.end() ? nullptr : &found->second;
}

}  // namespace

Result<GlyphKey, std::string> parse_glyph_identity(std::string_view key) {
    const std::size_t colon = key.find(':');
    if (colon == std::string_view::npos)
        return unexpected("Atlas glyph identity must be font:glyph, got " + foundation::util::debug_quote(key));
    const std::string_view font = key.substr(0, colon);
    const std::string_view glyph = key.substr(colon + 1);
    const auto font_index = parse_decimal<std::uint64_t>(font);
    if (!font_index) return unexpected("Invalid atlas font index: " + foundation::util::debug_quote(font));
    const auto glyph_id = parse_decimal<std::uint16_t>(glyph);
    if (!glyph_id) return unexpected("Invalid atlas glyph id: " + foundation::util::debug_quote(glyph));
    return GlyphKey{*font_index, *glyph_id};
}

std::optional<std::uint32_t> parse_code_point(std::string_view key) { return parse_decimal<std::uint32_t>(key); }

Result<AtlasTables, std::string> parse_metrics(const AtlasMetricsJson& metrics, std::uint32_t width,
                                               std::uint32_t height) {
    if (metrics.glyphs.empty() && metrics.glyphs_by_id.empty())
        return unexpected(std::string("Atlas metrics must contain at least one glyph"));
    const std::uint64_t channel_value = metrics.channels.value_or(1);
    const float font_size = metrics.font_size.value_or(32.0f);
    if (channel_value != 1 && channel_value != 3)
        return unexpected("Atlas channels must be 1 or 3, got " + std::to_string(channel_value));

    AtlasTables tables;
    tables.width = width;
    tables.height = height;
    tables.channels = static_cast<std::uint32_t>(channel_value);
    tables.font_size = font_size;
    tables.line_height = metrics.line_height.value_or(1.25f * font_size);
    tables.baseline = metrics.baseline.value_or(1.0f * font_size);
    const double w = width;
    const double h = height;

    for (const auto& [key, glyph] : metrics.glyphs_by_id) {
        auto identity = parse_glyph_identity(key);
        if (!identity) return unexpected(std::move(identity).error());
        if ((glyph.font_index && *glyph.font_index != identity->font_index) ||
            (glyph.glyph_id && *glyph.glyph_id != identity->glyph_id))
            return unexpected("Atlas glyph identity " + foundation::util::debug_quote(key) + " disagrees with its metric fields");
        if (has_no_area(glyph)) return unexpected(non_positive(*identity));
        tables.glyphs.insert_or_assign(*identity, metrics_of(glyph, *identity, 0, w, h));
    }

    auto mapped_identity = [&](const std::string& key) -> const std::string* {
        const std::string* found = nullptr;
        for (const auto& [k, v] : metrics.unicode_map)
            if (k == key) found = &v;  // a repeated key: the last one, as a map keeps it
        return found;
    };
    for (const auto& [key, glyph] : metrics.glyphs) {
        const auto code_point = parse_code_point(key);
        if (!code_point) return unexpected("Atlas glyph key is not a Unicode codepoint: " + key);
        GlyphKey identity;
        if (const std::string* mapped = mapped_identity(key)) {
            auto parsed = parse_glyph_identity(*mapped);
            if (!parsed) return unexpected(std::move(parsed).error());
            identity = *parsed;
        } else if (glyph.font_index && glyph.glyph_id) {
            identity = {*glyph.font_index, *glyph.glyph_id};
        } else if (*code_point <= 0xFFFFu) {
            identity = {0, static_cast<std::uint16_t>(*code_point)};
        } else {
            return unexpected("Legacy atlas glyph " + hex_code_point(*code_point) + " needs an explicit glyph_id");
        }
        tables.code_points.insert_or_assign(*code_point, identity);
        if (has_no_area(glyph)) return unexpected(non_positive(identity));
        if (!tables.glyphs.contains(identity))
            tables.glyphs.emplace(identity, metrics_of(glyph, identity, *code_point, w, h));
    }

    for (const auto& [key, value] : metrics.unicode_map) {
        const auto code_point = parse_code_point(key);
        if (!code_point) return unexpected("Atlas unicode_map key is not a codepoint: " + foundation::util::debug_quote(key));
        auto identity = parse_glyph_identity(value);
        if (!identity) return unexpected(std::move(identity).error());
        const auto glyph = tables.glyphs.find(*identity);
        if (glyph == tables.glyphs.end())
            return unexpected("Atlas unicode_map " + hex_code_point(*code_point) + " references missing identity " +
                              foundation::util::debug_quote(value));
        tables.code_points.insert_or_assign(*code_point, *identity);
        if (glyph->second.code_point == 0) glyph->second.code_point = *code_point;
    }

    return tables;
}

const GlyphMetrics* get_glyph(const AtlasTables& atlas, char32_t code_point) {
    if (atlas.code_points.empty()) return nullptr;
    const auto key = atlas.code_points.find(static_cast<std::uint32_t>(code_point));
    if (key == atlas.code_points.end()) return nullptr;
    const auto glyph = atlas.glyphs.find(key->second);
    return glyph == atlas.glyphs.end() ? nullptr : &glyph->second;
}

Result<std::vector<ShapedRect>, std::string> shaped_rects(const AtlasTables& atlas, const text::shaping::ShapedText& run,
                                                          std::span<const text::shaping::LineRange> lines) {
    const float scale = run.size / atlas.font_size;
    auto positioned = text::shaping::positioned_glyphs(run, lines);
    if (!positioned) return unexpected(positioned.error().message());
    std::vector<ShapedRect> rects;
    rects.reserve(positioned->size());
    for (const text::shaping::PositionedGlyph& g : *positioned) {
        if (!g.outline) continue;
        const GlyphMetrics* m = glyph_by_identity(atlas, g.font_index, g.glyph_id);
        if (m == nullptr) return unexpected(missing_shaped_glyph(g.font_index, g.glyph_id));
        ShapedRect r;
        r.x0 = m->offset_x * scale + g.origin.x;
        r.y0 = m->offset_y * scale + g.origin.y;
        r.x1 = r.x0 + m->width * scale;
        r.y1 = r.y0 + m->height * scale;
        r.metrics = *m;
        rects.push_back(r);
    }
    return rects;
}

Result<std::vector<TextInstance>, std::string> layout_shaped_on_placements(
    const AtlasTables& atlas, std::span<const text::shaping::PositionedGlyph> glyphs,
    std::span<const GlyphPlacement> placements, float scale, const text::shaping::ShapedText& run,
    const std::array<float, 4>& color, const std::array<float, 4>& halo_color, float halo_width) {
    const std::size_t n = std::min(glyphs.size(), placements.size());
    std::vector<TextInstance> quads;
    quads.reserve(n);
    // The advance of each line's glyphs before the current one.
    std::unordered_map<std::size_t, float> line_pen;
    for (std::size_t i = 0; i < n; ++i) {
        const text::shaping::PositionedGlyph& g = glyphs[i];
        const GlyphPlacement& p = placements[i];
        float& pen = line_pen[g.line_index];
        const float before = pen;
        pen += g.advance.x;
        if (!g.outline) continue;
        const GlyphMetrics* m = glyph_by_identity(atlas, g.font_index, g.glyph_id);
        if (m == nullptr) return unexpected(missing_shaped_glyph(g.font_index, g.glyph_id));
        const float hw = m->width * scale * 0.5f;
        const float hh = m->height * scale * 0.5f;
        const float local_x = m->offset_x * scale + (g.origin.x - before) + hw - g.advance.x * 0.5f;
        const float local_y =
            m->offset_y * scale + (g.origin.y - static_cast<float>(g.line_index) * run.size * 1.2f) + hh;
        const float c = std::cos(p.rotation);
        const float s = std::sin(p.rotation);
        const float cx = p.x + local_x * c - local_y * s;
        const float cy = p.y + local_x * s + local_y * c;
        TextInstance q;
        q.rect_min = {cx - hw, cy - hh};
        q.rect_max = {cx + hw, cy + hh};
        q.uv_min = {m->u0, m->v0};
        q.uv_max = {m->u1, m->v1};
        q.color = color;
        q.halo_color = halo_color;
        q.halo_width = std::max(halo_width, 0.0f);
        q.rotation = p.rotation;
        quads.push_back(q);
    }
    return quads;
}

}  // namespace qv::text::labels
