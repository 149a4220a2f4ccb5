/*
 * Checks a render's settings and refuses them at the first rule they break, with an
 * invalid-argument error that names the fields. Finiteness comes before the ranges because an
 * ordered comparison with NaN is false: a NaN density_scale would pass the test for values below
 * zero. Nothing is clamped or changed, so settings either pass as given or are refused.
 */
#include "simulation/smoke/render_settings.hpp"

#include <cmath>
#include <string>
#include <utility>

namespace qv::simulation::smoke {

namespace {

Unexpected<Error> render_refusal(std::string message) { return unexpected(Error::invalid_argument(message)); }

}  // namespace

Result<void> SmokeRenderSettings::validate() const {
    const std::pair<const char*, float> finite_fields[] = {
        {"density_scale", density_scale},
        {"extinction", extinction},
        {"scattering", scattering},
        {"absorption", absorption},
        {"phase_g", phase_g},
        {"step_size", step_size},
        {"shadow_step_size", shadow_step_size},
        {"jitter_strength", jitter_strength},
        {"exposure", exposure},
        {"soot_absorption", soot_absorption},
        {"fire_glow", fire_glow},
    };
    for (const auto& [name, value] : finite_fields) {
        if (!std::isfinite(value)) return render_refusal(std::string(name) + " must be finite");
    }
    if (density_scale < 0.0f || extinction < 0.0f || scattering < 0.0f)
        return render_refusal("density_scale, extinction, and scattering must be >= 0");
    if (absorption < 0.0f || soot_absorption < 0.0f || fire_glow < 0.0f)
        return render_refusal("absorption, soot_absorption, and fire_glow must be >= 0");
    if (std::fabs(phase_g) > 0.99f) return render_refusal("phase_g must be in [-0.99, 0.99]");
    // Zero must pass: it is the default and stands for a derived step.
    if (step_size < 0.0f || shadow_step_size < 0.0f) return render_refusal("step sizes must be >= 0");
    // Both counts are unsigned, so zero is the one value below the minimum.
    if (max_steps == 0 || shadow_steps == 0) return render_refusal("max_steps and shadow_steps must be >= 1");
    if (max_steps > kMaxRaySteps || shadow_steps > kMaxRaySteps)
        return render_refusal("max_steps and shadow_steps must be <= " + std::to_string(kMaxRaySteps));
    if (jitter_strength < 0.0f || jitter_strength > 1.0f) return render_refusal("jitter_strength must be in [0, 1]");
    const std::pair<const char*, const Float3*> colours[] = {{"thin_color", &thin_color}, {"dense_color", &dense_color}};
    // The message names the channel too, such as thin_color[1]. Colours have no upper limit, so a
    // channel of 1.5 passes.
    for (const auto& [name, colour] : colours) {
        for (int i = 0; i < 3; ++i) {
            const float c = (*colour)[i];
            if (!std::isfinite(c) || c < 0.0f) {
                return render_refusal(std::string(name) + "[" + std::to_string(i) + "] must be finite and >= 0");
            }
        }
    }
    return {};
}

}  // namespace qv::simulation::smoke
