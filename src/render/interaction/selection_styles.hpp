// How highlighted and selected features are drawn. Values are stored as
// given: no range limits, and the effect name is free text.
#pragma once

#include <array>
#include <string>

#include "render/picking/selection.hpp"

namespace qv::render::interaction {

using Rgba = std::array<float, 4>;

inline constexpr Rgba kDefaultHighlightColor{1.0f, 0.8f, 0.0f, 0.5f};

// A colour, a named effect and the effect's parameters. The names this
// class itself produces are "color_tint" (the default), "glow" and
// "outline"; any other text is kept as it is.
struct HighlightStyle {
    Rgba color = kDefaultHighlightColor;
    std::string effect = "color_tint";
    float outline_width = 2.0f;
    float glow_intensity = 0.5f;
    float glow_radius = 8.0f;
    float pulse_speed = 0.0f;

    static HighlightStyle glow(const Rgba& color, float intensity, float radius);
    static HighlightStyle outline(const Rgba& color, float width);

    // "HighlightStyle(effect='color_tint', color=(1.0, 0.8, 0.0, 0.5))".
    std::string repr() const;
};

// Selected features are drawn with the viewer's selection style: a colour
// and two switchable effects.
using SelectionStyle = render::picking::SelectionStyle;

// "SelectionStyle(color=(1.0, 0.8, 0.0, 0.5), outline=false, glow=false)".
std::string selection_style_repr(const SelectionStyle& style);

// "(1.0, 0.8, 0.0, 0.5)": each value in the debug number form.
std::string debug_color(const Rgba& color);

}  // namespace qv::render::interaction
