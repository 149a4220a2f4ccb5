#include "viewer/labels/atlas_build.hpp"

#include <charconv>
#include <cstdio>
#include <limits>

#include "foundation/util/debug_text.hpp"

namespace qv::viewer::label_atlas {

using qv::labels::AtlasTables;
using qv::labels::GlyphKey;
using qv::labels::GlyphMetrics;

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

}  // namespace

Result<GlyphKey, std::string> parse_glyph_identity(std::string_view key) {
    const std::size_t colon = key.find(':');
    if (colon == std::string_view::npos)
        return unexpected("Atlas glyph identity must be font:glyph, got " + util::debug_quote(key));
    const std::string_view font = key.substr(0, colon);
    const std::string_view glyph = key.substr(colon + 1);
    const auto font_index = parse_decimal<std::uint64_t>(font);
    if (!font_index) return unexpected("Invalid atlas font index: " + util::debug_quote(font));
    const auto glyph_id = parse_decimal<std::uint16_t>(glyph);
    if (!glyph_id) return unexpected("Invalid atlas glyph id: " + util::debug_quote(glyph));
    return GlyphKey{*font_index, *glyph_id};
}

std::optional<std::uint32_t> parse_code_point(std::string_view key) { return parse_decimal<std::uint32_t>(key); }

Result<BuiltAtlas, std::string> build_atlas(const AtlasMetricsJson& metrics, std::uint32_t width, std::uint32_t height,
                                            const std::vector<std::uint8_t>& rgba) {
    const std::uint64_t channel_value = metrics.channels.value_or(1);
    const std::size_t pixels = std::size_t{width} * height;
    // The image as it goes up: RGB for three channels, RGBA otherwise.
    std::vector<std::uint8_t> data;
    if (channel_value == 3) {
        data.resize(pixels * 3);
        for (std::size_t i = 0; i < pixels && i * 4 + 2 < rgba.size(); ++i)
            for (int c = 0; c < 3; ++c) data[i * 3 + c] = rgba[i * 4 + c];
    } else {
        data = rgba;
    }
    if (metrics.glyphs.empty() && metrics.glyphs_by_id.empty())
        return unexpected(std::string("Atlas metrics must contain at least one glyph"));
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
            return unexpected("Atlas glyph identity " + util::debug_quote(key) + " disagrees with its metric fields");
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
        if (!code_point) return unexpected("Atlas unicode_map key is not a codepoint: " + util::debug_quote(key));
        auto identity = parse_glyph_identity(value);
        if (!identity) return unexpected(std::move(identity).error());
        const auto glyph = tables.glyphs.find(*identity);
        if (glyph == tables.glyphs.end())
            return unexpected("Atlas unicode_map " + hex_code_point(*code_point) + " references missing identity " +
                              util::debug_quote(value));
        tables.code_points.insert_or_assign(*code_point, *identity);
        if (glyph->second.code_point == 0) glyph->second.code_point = *code_point;
    }

    BuiltAtlas built;
    built.tables = std::move(tables);
    if (channel_value == 3 && data.size() == pixels * 3) {
        built.rgba.resize(pixels * 4);
        for (std::size_t i = 0; i < pixels; ++i) {
            for (int c = 0; c < 3; ++c) built.rgba[i * 4 + c] = data[i * 3 + c];
            built.rgba[i * 4 + 3] = 255;
        }
    } else if (data.size() == pixels * 4) {
        built.rgba = std::move(data);
    } else {
        return unexpected("Atlas byte count " + std::to_string(data.size()) + " does not match " +
                          std::to_string(width) + "x" + std::to_string(height) + " with " +
                          std::to_string(channel_value) + " channels");
    }
    return built;
}

}  // namespace qv::viewer::label_atlas
