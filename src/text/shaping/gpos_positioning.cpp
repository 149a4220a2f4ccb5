#include "text/shaping/gpos_positioning.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "text/shaping/compact_index.hpp"

namespace qv::text::shaping {

namespace {

constexpr const char* kOverflow = "GPOS positioning overflow";

}  // namespace

Result<std::int32_t, TextError> checked_i32(std::int64_t value) {
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return unexpected(TextError::malformed(kOverflow));
    }
    return static_cast<std::int32_t>(value);
}

Result<std::int32_t, TextError> with_delta(std::int32_t value, std::int32_t delta) {
    return checked_i32(std::int64_t(value) + delta);
}

Result<void, TextError> apply_value(PositioningGlyph& glyph, const ValueAdjustment& value) {
    // All four checked before any is stored: a failing span is discarded,
    // but the glyph is never left half adjusted. Only the four fields are
    // copied: the glyph's cluster list stays where it is.
    const std::int64_t sums[4] = {std::int64_t(glyph.x_offset) + value.x_placement,
                                  std::int64_t(glyph.y_offset) + value.y_placement,
                                  std::int64_t(glyph.x_advance) + value.x_advance,
                                  std::int64_t(glyph.y_advance) + value.y_advance};
    for (const std::int64_t sum : sums)
        if (sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max())
            return unexpected(TextError::malformed(kOverflow));
    glyph.x_offset = static_cast<std::int32_t>(sums[0]);
    glyph.y_offset = static_cast<std::int32_t>(sums[1]);
    glyph.x_advance = static_cast<std::int32_t>(sums[2]);
    glyph.y_advance = static_cast<std::int32_t>(sums[3]);
    return {};
}

Result<void, TextError> attach(std::vector<PositioningGlyph>& buffer, std::size_t mark, std::size_t target,
                               AnchorPoint mark_anchor, AnchorPoint target_anchor,
                               std::optional<std::uint16_t> ligature_component) {
    // Marks attach to earlier glyphs only; other indices are refused, never read.
    if (target >= mark || mark >= buffer.size()) return unexpected(TextError::malformed("GPOS"));
    auto x = checked_i32(std::int64_t(target_anchor.x) - mark_anchor.x);
    if (!x) return unexpected(x.error());
    auto y = checked_i32(std::int64_t(target_anchor.y) - mark_anchor.y);
    if (!y) return unexpected(y.error());
    PositioningGlyph& m = buffer[mark];
    m.x_offset = *x;
    m.y_offset = *y;
    m.x_advance = 0;
    m.y_advance = 0;
    m.attached_to = target;
    m.ligature_component = ligature_component;
    m.offset_from_target = true;
    return {};
}

Result<void, TextError> resolve_attachments(std::vector<PositioningGlyph>& buffer, bool right_to_left) {
    if (std::none_of(buffer.begin(), buffer.end(), [](const PositioningGlyph& g) { return g.offset_from_target; }))
        return {};
    // Pen positions in 64 bits: a sum of at most 2^32 glyphs of 32-bit
    // values cannot wrap; what is stored is checked.
    // pens[i]: the advances before glyph i in logical order; drawn right
    // to left, a glyph starts where the advances up to and including it end.
    std::vector<std::pair<std::int64_t, std::int64_t>> pens(buffer.size() + 1);
    std::int64_t x = 0, y = 0;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        pens[i] = {x, y};
        x += buffer[i].x_advance;
        y += buffer[i].y_advance;
    }
    pens[buffer.size()] = {x, y};
    const auto pen = [&](std::size_t i) {
        const auto [px, py] = pens[right_to_left ? i + 1 : i];
        return std::pair<std::int64_t, std::int64_t>{right_to_left ? -px : px, py};
    };
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        PositioningGlyph& g = buffer[i];
        if (!g.attached_to || !g.offset_from_target) continue;
        const std::size_t t = *g.attached_to;
        if (t >= i) return unexpected(TextError::malformed("GPOS"));
        auto ox = checked_i32(std::int64_t(g.x_offset) + buffer[t].x_offset + pen(t).first - pen(i).first);
        if (!ox) return unexpected(ox.error());
        auto oy = checked_i32(std::int64_t(g.y_offset) + buffer[t].y_offset + pen(t).second - pen(i).second);
        if (!oy) return unexpected(oy.error());
        g.x_offset = *ox;
        g.y_offset = *oy;
        g.offset_from_target = false;
    }
    return {};
}

Result<void, TextError> resolve_cursive_heights(std::vector<PositioningGlyph>& buffer) {
    if (std::none_of(buffer.begin(), buffer.end(), [](const PositioningGlyph& g) { return g.cursive_parent.has_value(); }))
        return {};
    enum : std::uint8_t { kOpen, kOnPath, kDone };
    std::vector<std::uint8_t> state(buffer.size(), kOpen);
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < buffer.size(); ++start) {
        // Up the chain to a glyph already resolved or joined to none...
        std::size_t at = start;
        while (state[at] == kOpen) {
            state[at] = kOnPath;
            path.push_back(at);
            const auto parent = buffer[at].cursive_parent;
            if (!parent || *parent >= buffer.size()) break;
            if (state[*parent] == kOnPath) {
                buffer[at].cursive_parent.reset();  // a loop: this one stays where it is
                break;
            }
            at = *parent;
        }
        // ...then down it, each adding its parent's final height.
        while (!path.empty()) {
            PositioningGlyph& g = buffer[path.back()];
            state[path.back()] = kDone;
            path.pop_back();
            if (!g.cursive_parent) continue;
            auto y = checked_i32(std::int64_t(g.y_offset) + buffer[*g.cursive_parent].y_offset);
            if (!y) return unexpected(y.error());
            g.y_offset = *y;
            g.cursive_parent.reset();
        }
    }
    return {};
}

std::int32_t to_sixty_fourths(std::int32_t value, std::uint16_t units_per_em) {
    const std::int64_t scaled = std::int64_t(value) * 64;
    const std::int64_t em = units_per_em;
    // Half away from zero: add half the divisor to the magnitude.
    const std::int64_t magnitude = ((scaled < 0 ? -scaled : scaled) * 2 + em) / (2 * em);
    return static_cast<std::int32_t>(scaled < 0 ? -magnitude : magnitude);
}

Result<void, TextError> append_shaped_glyphs(std::span<const PositioningGlyph> buffer, std::uint16_t units_per_em,
                                             std::size_t font_index, std::uint32_t span_offset,
                                             std::vector<ShapedGlyph>& out) {
    if (units_per_em == 0) return unexpected(TextError::malformed("head unitsPerEm"));
    // The records keep indices in four bytes.
    if (buffer.size() > CompactIndex::kMax || font_index > std::numeric_limits<std::uint32_t>::max())
        return unexpected(TextError::malformed("run length"));
    // Written in place: a glyph put together on the stack and copied in is
    // read back in wider pieces than it was written, which stalls.
    const std::size_t first = out.size();
    out.resize(first + buffer.size());
    for (std::size_t k = 0; k < buffer.size(); ++k) {
        const PositioningGlyph& g = buffer[k];
        ShapedGlyph& s = out[first + k];
        s.attached_to = g.attached_to;
        s.font_index = static_cast<std::uint32_t>(font_index);
        s.cluster = g.cluster + span_offset;
        s.x_advance = g.x_advance;
        s.y_advance = g.y_advance;
        s.x_offset = g.x_offset;
        s.y_offset = g.y_offset;
        s.glyph_id = g.glyph_id;
    }
    return {};
}

Result<std::vector<ShapedGlyph>, TextError> to_shaped_glyphs(std::span<const PositioningGlyph> buffer,
                                                             std::uint16_t units_per_em, std::size_t font_index,
                                                             std::uint32_t span_offset) {
    std::vector<ShapedGlyph> out;
    QV_TRY(append_shaped_glyphs(buffer, units_per_em, font_index, span_offset, out));
    return out;
}

}  // namespace qv::text::shaping
