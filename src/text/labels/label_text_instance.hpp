// One glyph quad of the label text overlay, as the text overlay renderer
// reads it: the cell rectangle in window pixels (y down) around its centre,
// the atlas cell, colours and the turn about the rectangle's centre.
#pragma once

#include <array>

namespace qv::text::labels {

struct TextInstance {
    std::array<float, 2> rect_min{};
    std::array<float, 2> rect_max{};
    std::array<float, 2> uv_min{};
    std::array<float, 2> uv_max{};
    std::array<float, 4> color{};
    std::array<float, 4> halo_color{};
    float halo_width = 0.0f;
    float rotation = 0.0f;  // radians
};
static_assert(sizeof(TextInstance) == 72, "eighteen 32-bit values, as the overlay's instance buffer holds them");

}  // namespace qv::text::labels
