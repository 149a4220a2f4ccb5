/*
 * Tests only vector lengths, empty ones included; component values, the other numbers and the
 * light_type text pass through unexamined.
 */
#include "render/lighting_settings/light.hpp"

namespace qv::render::lighting_settings {

Result<void> PyLight::check() const {
    if (color.size() != 3) return unexpected(Error::render("color must have 3 elements (RGB)"));
    if (position.size() != 3) return unexpected(Error::render("position must have 3 elements (XYZ)"));
    if (direction.size() != 3) return unexpected(Error::render("direction must have 3 elements (XYZ)"));
    return {};
}

}  // namespace qv::render::lighting_settings
