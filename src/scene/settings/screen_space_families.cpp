/*
 * Validates and reports the settings of the two screen-space families. Each set_settings tests
 * three members of the incoming record and then copies it whole, so the stored record is replaced
 * in one step or not at all. Each entries() lists the stored record in a fixed order.
 */
#include "scene/settings/screen_space_families.hpp"

#include "scene/settings/checks.hpp"

namespace qv::scene::settings {

Result<void> SsrFamily::set_settings(const render::lighting_settings::PySSRSettings& settings) {
    // The conditions state what is accepted, so a NaN distance or intensity fails its comparison
    // and is refused.
    QV_TRY(require(settings.max_steps >= 1 && settings.max_steps <= 256, "max_steps must be in [1, 256]"));
    QV_TRY(require(settings.max_distance > 0.0f && settings.max_distance <= 1000.0f,
                   "max_distance must be in (0, 1000]"));
    QV_TRY(require(settings.intensity >= 0.0f && settings.intensity <= 10.0f, "intensity must be in [0, 10]"));
    // The members not tested above, such as thickness and stride, are stored exactly as given.
    settings_ = settings;
    return {};
}

SettingEntries SsrFamily::entries() const {
    const auto& s = settings_;
    // The keys are string literals, so the views in the entries stay valid after this family is
    // gone. Brace initialisation rejects a narrowing conversion at compile time.
    return {
        {"max_steps", std::int64_t{s.max_steps}},
        {"max_distance", double{s.max_distance}},
        {"thickness", double{s.thickness}},
        {"stride", double{s.stride}},
        {"intensity", double{s.intensity}},
        {"roughness_fade", double{s.roughness_fade}},
        {"edge_fade", double{s.edge_fade}},
        {"temporal_alpha", double{s.temporal_alpha}},
    };
}

Result<void> SsgiFamily::set_settings(const render::lighting_settings::PySSGISettings& settings) {
    QV_TRY(require(settings.ray_steps >= 1 && settings.ray_steps <= 128, "ray_steps must be in [1, 128]"));
    QV_TRY(require(settings.ray_radius > 0.0f && settings.ray_radius <= 1000.0f, "ray_radius must be in (0, 1000]"));
    QV_TRY(require(settings.intensity >= 0.0f && settings.intensity <= 10.0f, "intensity must be in [0, 10]"));
    settings_ = settings;
    return {};
}

SettingEntries SsgiFamily::entries() const {
    const auto& s = settings_;
    return {
        {"ray_steps", std::int64_t{s.ray_steps}},
        {"ray_radius", double{s.ray_radius}},
        {"ray_thickness", double{s.ray_thickness}},
        {"intensity", double{s.intensity}},
        {"temporal_alpha", double{s.temporal_alpha}},
        {"use_half_res", s.use_half_res},
        {"ibl_fallback", double{s.ibl_fallback}},
    };
}

}  // namespace qv::scene::settings
