// Shaped text laid out on caller-given lines: glyphs in pixels, each line
// in visual order (its right-to-left stretches reversed cluster by
// cluster, mirrored characters drawn with their partner's glyph), one pen
// per line, baselines 1.2 text sizes apart, and optionally the outlines
// placed there. No wrapping and no alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/font/path_sink.hpp"
#include "text/shaping/shaped_text.hpp"
#include "text/shaping/shaping_error.hpp"

namespace qv::text::shaping {

struct PositionedError {
    enum class Kind : std::uint8_t { InvalidBidi, Text, LineRange };

    Kind kind = Kind::InvalidBidi;
    TextError text;          // Text
    std::size_t start = 0;   // LineRange
    std::size_t end = 0;     // LineRange

    static PositionedError invalid_bidi();
    static PositionedError from_text(TextError error);
    static PositionedError line_range(std::size_t start, std::size_t end);

    std::string message() const;
};

struct PixelPoint {
    float x = 0;
    float y = 0;
    bool operator==(const PixelPoint&) const = default;
};

struct PositionedGlyph {
    std::size_t font_index = 0;
    std::size_t line_index = 0;
    PixelPoint origin;   // pen plus the glyph's offset; y down, first baseline at 0
    PixelPoint advance;
    std::optional<text::font::PathBuilder> outline;  // at origin, in pixels; none without one
    std::uint32_t cluster = 0;
    std::uint16_t glyph_id = 0;
};

struct PositionedOutline {
    text::font::PathBuilder outline;
    std::size_t font_index = 0;
    std::size_t line_index = 0;
    std::uint32_t cluster = 0;
    std::uint16_t glyph_id = 0;
};

// A line: characters [first, second) of the text, counted in code points.
using LineRange = std::pair<std::size_t, std::size_t>;

Result<std::vector<PositionedGlyph>, PositionedError> positioned_glyphs(const ShapedText& shaped,
                                                                        std::span<const LineRange> lines);

// The glyphs that have an outline, in the same order.
Result<std::vector<PositionedOutline>, PositionedError> positioned_outlines(const ShapedText& shaped,
                                                                            std::span<const LineRange> lines);

}  // namespace qv::text::shaping
