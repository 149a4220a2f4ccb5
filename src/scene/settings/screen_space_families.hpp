// The Scene's two screen-space families, reflections (SSR) and global
// illumination (SSGI): a switch and a settings record each. They create
// nothing on the GPU; the host post-processing reads them every frame. The
// switch and the settings are independent: switching keeps the settings and
// storing settings leaves the switch alone.
#pragma once

#include "foundation/core/error.hpp"
#include "render/lighting_settings/screen_space.hpp"
#include "scene/settings/setting_entries.hpp"

namespace qv::scene::settings {

class SsrFamily {
public:
    void enable() noexcept { enabled_ = true; }
    void disable() noexcept { enabled_ = false; }
    bool enabled() const noexcept { return enabled_; }

    const render::lighting_settings::PySSRSettings& settings() const noexcept { return settings_; }
    // Checks max_steps, max_distance and intensity in that order and stores
    // every member only when all pass; a refusal (InvalidArgument) changes
    // nothing.
    Result<void> set_settings(const render::lighting_settings::PySSRSettings& settings);
    // "max_steps", "max_distance", "thickness", "stride", "intensity",
    // "roughness_fade", "edge_fade", "temporal_alpha".
    SettingEntries entries() const;

private:
    bool enabled_ = false;
    render::lighting_settings::PySSRSettings settings_{};
};

class SsgiFamily {
public:
    void enable() noexcept { enabled_ = true; }
    void disable() noexcept { enabled_ = false; }
    bool enabled() const noexcept { return enabled_; }

    const render::lighting_settings::PySSGISettings& settings() const noexcept { return settings_; }
    // Checks ray_steps, ray_radius and intensity in that order; all or
    // nothing, as for SSR.
    Result<void> set_settings(const render::lighting_settings::PySSGISettings& settings);
    // "ray_steps", "ray_radius", "ray_thickness", "intensity",
    // "temporal_alpha", "use_half_res", "ibl_fallback".
    SettingEntries entries() const;

private:
    bool enabled_ = false;
    render::lighting_settings::PySSGISettings settings_{};
};

}  // namespace qv::scene::settings
