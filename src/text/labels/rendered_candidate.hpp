// The screen box of one label from its rendered glyph quads: the union of
// every quad turned by its rotation about its own centre.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace qv::text::labels {

// What a glyph quad gives the box: its screen rectangle and its rotation
// in radians.
struct RenderedGlyphRect {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    float rotation = 0.0f;
};

struct RenderedCandidate {
    float min_x = 0.0f, min_y = 0.0f, max_x = 0.0f, max_y = 0.0f;
    std::uint64_t label_id = 0;
    float center_x = 0.0f, center_y = 0.0f;
    float caller_value = 0.0f;  // copied through unchanged
    float reserved_a = 0.0f;
    float reserved_b = 0.0f;
    bool flag_a = false;
    bool flag_b = true;
};

// Nothing for an empty list, for any glyph with a non-finite value or an
// empty rectangle, and for a turned box beyond the 32-bit float range.
std::optional<RenderedCandidate> candidate_from_rendered_glyphs(std::uint64_t label_id,
                                                                std::span<const RenderedGlyphRect> glyphs,
                                                                float caller_value);

}  // namespace qv::text::labels
