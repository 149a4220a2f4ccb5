/*
 * Makes the glow and outline highlight styles and the debug texts of highlight and selection
 * styles, with debug_color writing the colour for both.
 */
#include "render/interaction/selection_styles.hpp"

#include "foundation/util/number_text.hpp"

namespace qv::render::interaction {

std::string debug_color(const Rgba& color) {
    std::string text = "(";
    for (std::size_t i = 0; i < color.size(); ++i) {
        // The separator goes before every component but the first, so none trails before the
        // closing parenthesis.
        if (i > 0) text += ", ";
        text += foundation::util::debug_number(color[i]);
    }
    return text + ")";
}

// Only the glow fields are set beside colour and effect; outline_width keeps its default, just as
// outline leaves the glow fields alone.
HighlightStyle HighlightStyle::glow(const Rgba& color, float intensity, float radius) {
    HighlightStyle style;
    style.color = color;
    style.effect = "glow";
    style.glow_intensity = intensity;
    style.glow_radius = radius;
    return style;
}

HighlightStyle HighlightStyle::outline(const Rgba& color, float width) {
    HighlightStyle style;
    style.color = color;
    style.effect = "outline";
    style.outline_width = width;
    return style;
}

std::string HighlightStyle::repr() const {
    return "HighlightStyle(effect='" + effect + "', color=" + debug_color(color) + ")";
}

std::string selection_style_repr(const SelectionStyle& style) {
    return "SelectionStyle(color=" + debug_color(style.color) + ", outline=" + (style.outline ? "true" : "false") +
           ", glow=" + (style.glow ? "true" : "false") + ")";
}

}  // namespace qv::render::interaction
