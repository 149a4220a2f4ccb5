// The CPU half of a loaded MSDF glyph atlas: its glyph tables built from the
// metrics document, the glyph a code point maps to, the pixel rectangles of
// a shaped run's glyphs, and the glyph quads of a shaped run laid onto
// screen placements. The atlas texture is the GPU user's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/labels/atlas_tables.hpp"
#include "text/labels/label_text_instance.hpp"
#include "text/labels/line_label_placement.hpp"
#include "text/msdf/atlas_metrics_reader.hpp"
#include "text/shaping/positioned_glyphs.hpp"

namespace qv::text::labels {

// "font:glyph", split at the first colon; both decimal with an optional
// leading plus, the glyph id within 16 bits.
Result<GlyphKey, std::string> parse_glyph_identity(std::string_view key);
// Decimal with an optional leading plus, within 32 bits.
std::optional<std::uint32_t> parse_code_point(std::string_view key);

// The tables of an atlas image of the given size: the id-keyed glyphs, then
// the legacy code-point-keyed ones (an identity already present keeps its
// metrics), then the code point map. Every fault of the document is one of
// fixed texts; nothing is built half-way.
Result<AtlasTables, std::string> parse_metrics(const text::msdf::AtlasMetricsJson& metrics, std::uint32_t width,
                                               std::uint32_t height);

// The metrics of the glyph the code point maps to, if any. No allocation.
const GlyphMetrics* get_glyph(const AtlasTables& atlas, char32_t code_point);

struct ShapedRect {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;  // in the run's own pixel frame
    GlyphMetrics metrics;
};

// One rectangle per glyph with an outline, in glyph order, the atlas cell
// scaled from the bake size to the run's size around the glyph's origin.
Result<std::vector<ShapedRect>, std::string> shaped_rects(const AtlasTables& atlas, const text::shaping::ShapedText& run,
                                                          std::span<const text::shaping::LineRange> lines);

// The quads of positioned glyphs laid onto placements one for one (the
// shorter list decides): each glyph's cell keeps its offset from the centre
// of its advance on its baseline, turned by the placement's rotation about
// the placement point. Glyphs without an outline make no quad.
Result<std::vector<TextInstance>, std::string> layout_shaped_on_placements(
    const AtlasTables& atlas, std::span<const text::shaping::PositionedGlyph> glyphs,
    std::span<const GlyphPlacement> placements, float scale, const text::shaping::ShapedText& run,
    const std::array<float, 4>& color, const std::array<float, 4>& halo_color, float halo_width);

}  // namespace qv::text::labels
