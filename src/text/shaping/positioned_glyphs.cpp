#include "text/shaping/positioned_glyphs.hpp"

#include <algorithm>

#include "text/shaping/bidi_resolution.hpp"
#include "text/shaping/text_characters.hpp"
#include "text/unicode/line_break_class.hpp"

namespace qv::text::shaping {

PositionedError PositionedError::invalid_bidi() { return {}; }

PositionedError PositionedError::from_text(TextError error) {
    PositionedError e;
    e.kind = Kind::Text;
    e.text = std::move(error);
    return e;
}

PositionedError PositionedError::line_range(std::size_t start, std::size_t end) {
    PositionedError e;
    e.kind = Kind::LineRange;
    e.start = start;
    e.end = end;
    return e;
}

std::string PositionedError::message() const {
    switch (kind) {
        case Kind::InvalidBidi: return "inconsistent bidi paragraph fields";
        case Kind::Text: return text.message();
        case Kind::LineRange: return "invalid text line range " + std::to_string(start) + ".." + std::to_string(end);
    }
    return {};
}

namespace {

using text::unicode::BidiClass;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Glyphs that move together: a root glyph, the glyphs attached to it and
// any marks merged in, all for one character.
struct GlyphGroup {
    std::vector<const ShapedGlyph*> glyphs;  // text order; [0] the character's own
    std::size_t character = 0;
    bool rtl = false;  // of a right-to-left run
};

// Whether the group's glyphs are laid down last first: a right-to-left
// run's pens move leftwards in text order, so a zero-width mark's pen is
// its base's left edge; attached offsets count from there, and right-to-left
// fonts draw their marks to the right of that origin, over the base.
bool drawn_last_first(const GlyphGroup& group) { return group.rtl; }

// Where each glyph's attachment chain ends inside its run; kNone when it
// leaves the run, points at itself or loops (the glyph is then its own
// root). Memoised, so a long chain costs one walk.
std::vector<std::size_t> chain_ends(const std::vector<ShapedGlyph>& glyphs) {
    const std::size_t g = glyphs.size();
    constexpr std::size_t kUnknown = kNone - 1, kWalking = kNone - 2;
    std::vector<std::size_t> end(g, kUnknown);
    std::vector<std::size_t> path;
    for (std::size_t k = 0; k < g; ++k) {
        if (end[k] != kUnknown) continue;
        std::size_t cur = k;
        std::size_t result;
        for (;;) {
            if (end[cur] == kWalking) {  // a loop
                result = kNone;
                break;
            }
            if (end[cur] != kUnknown) {
                result = end[cur];
                break;
            }
            const auto& next = glyphs[cur].attached_to;
            if (!next) {
                end[cur] = cur;
                result = cur;
                break;
            }
            if (*next >= g || *next == cur) {
                end[cur] = kNone;
                result = kNone;
                break;
            }
            end[cur] = kWalking;
            path.push_back(cur);
            cur = *next;
        }
        for (const std::size_t p : path) end[p] = result;
        path.clear();
    }
    return end;
}

std::vector<GlyphGroup> glyph_groups(const ShapedText& shaped, const std::vector<std::size_t>& char_at_byte,
                                     const std::vector<TextCharacter>& chars, const BidiParagraph& bidi) {
    std::vector<GlyphGroup> groups;
    std::size_t last_base = kNone;  // the latest group whose character is not a mark
    for (const ShapedRun& run : shaped.runs) {
        const auto ends = chain_ends(run.glyphs);
        auto root_of = [&](std::size_t k) { return ends[k] == kNone ? k : ends[k]; };
        std::vector<std::vector<std::size_t>> members(run.glyphs.size());
        std::vector<std::size_t> roots;
        for (std::size_t k = 0; k < run.glyphs.size(); ++k) {
            const std::size_t r = root_of(k);
            if (members[r].empty()) roots.push_back(r);
            members[r].push_back(k);
        }
        for (const std::size_t r : roots) {
            const std::uint32_t cluster = run.glyphs[r].cluster;
            if (cluster >= char_at_byte.size() || char_at_byte[cluster] == kNone) continue;
            GlyphGroup group;
            group.character = char_at_byte[cluster];
            group.rtl = run.rtl;
            group.glyphs.push_back(&run.glyphs[r]);
            for (const std::size_t m : members[r])
                if (m != r) group.glyphs.push_back(&run.glyphs[m]);
            const bool mark =
                bidi.classes[group.character] == BidiClass::NSM ||
                text::unicode::line_break_class_of(static_cast<std::uint32_t>(chars[group.character].value)) ==
                    text::unicode::LineBreakClass::CM;
            if (mark && last_base != kNone) {
                auto& into = groups[last_base].glyphs;
                into.insert(into.end(), group.glyphs.begin(), group.glyphs.end());
                continue;
            }
            if (!mark) last_base = groups.size();
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

// Levels of characters [start, end) after the line rule: separators, and
// whitespace and isolate controls before them or at the line's end, go to
// the paragraph level; embedding controls take their predecessor's level.
std::vector<std::uint8_t> line_levels(const std::vector<std::uint8_t>& levels, const BidiParagraph& bidi,
                                      std::size_t start, std::size_t end) {
    std::vector<std::uint8_t> out(levels.begin() + static_cast<std::ptrdiff_t>(start),
                                  levels.begin() + static_cast<std::ptrdiff_t>(end));
    const std::uint8_t paragraph = bidi.paragraph_level;
    std::size_t pending = kNone;  // first index of the pending run
    for (std::size_t k = 0; k < out.size(); ++k) {
        const BidiClass c = bidi.classes[start + k];
        if (is_removed(c)) {
            out[k] = k == 0 ? paragraph : out[k - 1];
            if (pending == kNone) pending = k;
        } else if (c == BidiClass::WS || is_isolate_initiator(c) || c == BidiClass::PDI) {
            if (pending == kNone) pending = k;
        } else if (c == BidiClass::S || c == BidiClass::B) {
            for (std::size_t j = pending == kNone ? k : pending; j <= k; ++j) out[j] = paragraph;
            pending = kNone;
        } else {
            pending = kNone;
        }
    }
    if (pending != kNone)
        for (std::size_t j = pending; j < out.size(); ++j) out[j] = paragraph;
    return out;
}

// Reverses, from the highest level down to the lowest odd one, every
// stretch of entries at that level or above.
void reorder(std::vector<std::size_t>& order, const std::vector<std::uint8_t>& level_of) {
    if (order.empty()) return;
    std::uint8_t highest = 0, lowest_odd = 255;
    for (std::size_t k = 0; k < order.size(); ++k) {
        highest = std::max(highest, level_of[k]);
        if (level_of[k] % 2 == 1) lowest_odd = std::min(lowest_odd, level_of[k]);
    }
    if (lowest_odd == 255) return;
    std::vector<std::uint8_t> levels = level_of;
    for (int level = highest; level >= lowest_odd; --level) {
        for (std::size_t k = 0; k < order.size();) {
            if (levels[k] < level) {
                ++k;
                continue;
            }
            std::size_t end = k;
            while (end < order.size() && levels[end] >= level) ++end;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(k), order.begin() + static_cast<std::ptrdiff_t>(end));
            std::reverse(levels.begin() + static_cast<std::ptrdiff_t>(k), levels.begin() + static_cast<std::ptrdiff_t>(end));
            k = end;
        }
    }
}

// The first range, in list order, that holds each character; each
// character is assigned once, whatever the ranges overlap.
std::vector<std::size_t> first_lines(std::size_t count, std::span<const LineRange> lines) {
    std::vector<std::size_t> line(count, kNone);
    std::vector<std::size_t> next_free(count + 1);  // skips assigned characters
    for (std::size_t i = 0; i <= count; ++i) next_free[i] = i;
    auto find = [&](std::size_t i) {
        std::size_t root = i;
        while (next_free[root] != root) root = next_free[root];
        while (next_free[i] != root) {
            const std::size_t up = next_free[i];
            next_free[i] = root;
            i = up;
        }
        return root;
    };
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (std::size_t i = find(lines[l].first); i < lines[l].second; i = find(i)) {
            line[i] = l;
            next_free[i] = i + 1;
        }
    return line;
}

}  // namespace

Result<std::vector<PositionedGlyph>, PositionedError> positioned_glyphs(const ShapedText& shaped,
                                                                        std::span<const LineRange> lines) {
    const auto chars = text_characters(shaped.text);
    const std::size_t n = chars.size();
    for (const LineRange& line : lines)
        if (line.second < line.first || line.second > n)
            return unexpected(PositionedError::line_range(line.first, line.second));

    const BidiParagraph bidi = resolve_bidi(shaped.text);
    if (shaped.levels.size() != n || bidi.classes.size() != n || bidi.mirrored.size() != n ||
        bidi.paragraph_level > 1)
        return unexpected(PositionedError::invalid_bidi());
    const std::vector<std::uint8_t>& levels = shaped.levels;

    std::vector<std::size_t> char_at_byte(shaped.text.size(), kNone);
    for (std::size_t i = 0; i < n; ++i) char_at_byte[chars[i].offset] = i;
    const auto groups = glyph_groups(shaped, char_at_byte, chars, bidi);

    // Groups by character, in group order, so a line finds its own.
    std::vector<std::vector<std::size_t>> groups_at(n);
    for (std::size_t g = 0; g < groups.size(); ++g) groups_at[groups[g].character].push_back(g);

    std::vector<std::size_t> output;
    for (const LineRange& line : lines) {
        const auto adjusted = line_levels(levels, bidi, line.first, line.second);
        std::vector<std::size_t> order;
        for (std::size_t i = line.first; i < line.second; ++i)
            if (!is_removed(bidi.classes[i])) order.insert(order.end(), groups_at[i].begin(), groups_at[i].end());
        std::sort(order.begin(), order.end());
        std::vector<std::uint8_t> level_of(order.size());
        for (std::size_t k = 0; k < order.size(); ++k) level_of[k] = adjusted[groups[order[k]].character - line.first];
        reorder(order, level_of);
        output.insert(output.end(), order.begin(), order.end());
    }

    const auto line_of = first_lines(n, lines);
    // Pens in double: a long line adds thousands of advances.
    std::vector<std::pair<double, double>> pens(lines.size());
    const float size = shaped.size;
    // A text without a chain has no face for any glyph index.
    static const text::font::FontCollection kNoFaces;
    text::font::ChainFaces faces(shaped.collection ? *shaped.collection : kNoFaces);
    std::vector<PositionedGlyph> out;
    for (const std::size_t g : output) {
        const GlyphGroup& group = groups[g];
        const std::size_t line = line_of[group.character];
        if (line == kNone) continue;
        auto& [pen_x, pen_y] = pens[line];
        const bool reversed = drawn_last_first(group);
        for (std::size_t step = 0; step < group.glyphs.size(); ++step) {
            const std::size_t k = reversed ? group.glyphs.size() - 1 - step : step;
            const ShapedGlyph& glyph = *group.glyphs[k];
            std::size_t font_index = glyph.font_index;
            std::uint16_t glyph_id = glyph.glyph_id;
            if (k == 0 && bidi.mirrored[group.character]) {
                auto mirrored = faces.glyph_for(static_cast<std::uint32_t>(*bidi.mirrored[group.character]));
                if (!mirrored) return unexpected(PositionedError::from_text(TextError::from_font(std::move(mirrored).error())));
                font_index = mirrored->first;
                glyph_id = mirrored->second;
            }
            // Positions are in the units of the face that shaped the glyph
            // (a mirrored glyph may come from another), scaled here once.
            auto shaped_metrics = faces.metrics(glyph.font_index);
            if (!shaped_metrics)
                return unexpected(PositionedError::from_text(TextError::from_font(std::move(shaped_metrics).error())));
            if (shaped_metrics->units_per_em == 0)
                return unexpected(PositionedError::from_text(TextError::malformed("head unitsPerEm")));
            const double s = double(size) / shaped_metrics->units_per_em;
            auto metrics = faces.metrics(font_index);
            if (!metrics) return unexpected(PositionedError::from_text(TextError::from_font(std::move(metrics).error())));
            if (metrics->units_per_em == 0)
                return unexpected(PositionedError::from_text(TextError::malformed("head unitsPerEm")));
            PositionedGlyph placed;
            placed.font_index = font_index;
            placed.line_index = line;
            placed.cluster = glyph.cluster;
            placed.glyph_id = glyph_id;
            placed.origin = {static_cast<float>(pen_x + glyph.x_offset * s),
                             1.2f * size * static_cast<float>(line) + static_cast<float>(pen_y - glyph.y_offset * s)};
            placed.advance = {static_cast<float>(glyph.x_advance * s), static_cast<float>(glyph.y_advance * s)};
            auto outline = faces.outline(font_index, glyph_id);
            if (outline) {
                const float scale = size / static_cast<float>(metrics->units_per_em);
                for (auto& command : outline->commands)
                    for (auto& point : command.points) {
                        point.x = point.x * scale + placed.origin.x;
                        point.y = point.y * scale + placed.origin.y;
                    }
                placed.outline = std::move(*outline);
            } else if (outline.error().kind != text::font::TextError::Kind::MissingOutline) {
                return unexpected(PositionedError::from_text(TextError::from_font(std::move(outline).error())));
            }
            pen_x += glyph.x_advance * s;
            pen_y += glyph.y_advance * s;
            out.push_back(std::move(placed));
        }
    }
    return out;
}

Result<std::vector<PositionedOutline>, PositionedError> positioned_outlines(const ShapedText& shaped,
                                                                            std::span<const LineRange> lines) {
    auto glyphs = positioned_glyphs(shaped, lines);
    if (!glyphs) return unexpected(std::move(glyphs).error());
    std::vector<PositionedOutline> out;
    for (PositionedGlyph& g : *glyphs)
        if (g.outline) out.push_back({std::move(*g.outline), g.font_index, g.line_index, g.cluster, g.glyph_id});
    return out;
}

}  // namespace qv::text::shaping
