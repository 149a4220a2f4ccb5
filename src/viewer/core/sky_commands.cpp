/*
 * Writes one sky command into SkySettings, testing the variant for each sky alternative in turn.
 * Numeric values are held to their range, so a bad number still counts as a handled command.
 */
#include "viewer/core/sky_commands.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "viewer/core/setting_limits.hpp"

namespace qv::viewer {

bool apply_sky_command(SkySettings& s, const commands::ViewerCmd& command) {
    if (const auto* c = std::get_if<commands::cmd::SkyToggle>(&command)) {
        s.enabled = c->value;
    } else if (const auto* c = std::get_if<commands::cmd::SkySetModel>(&command)) {
        // Choosing a model also shows the sky.
        s.model = c->value;
        s.enabled = true;
    } else if (const auto* c = std::get_if<commands::cmd::SkySetTurbidity>(&command)) {
        // 50 is stored as 10 and NaN as 1.
        s.turbidity = held_to(c->value, 1.0f, 10.0f);
    } else if (const auto* c = std::get_if<commands::cmd::SkySetGround>(&command)) {
        s.ground_albedo = held_to(c->value, 0.0f, 1.0f);
    } else if (const auto* c = std::get_if<commands::cmd::SkySetExposure>(&command)) {
        s.exposure = non_negative(c->value);
    } else if (const auto* c = std::get_if<commands::cmd::SkySetSunIntensity>(&command)) {
        s.intensity = non_negative(c->value);
    } else {
        // Not a sky command: nothing was written, and false lets the caller offer it elsewhere.
        return false;
    }
    return true;
}

}  // namespace qv::viewer
