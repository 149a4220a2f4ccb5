/*
 * Hands the stored provenance state to the settings check on each check_frame; a const scene
 * cannot be installed into, so its lookup falls back to a default family.
 */
#include "scene/raster/gpu/atmosphere_guard.hpp"

#include "scene/raster/gpu/family_access.hpp"
#include "scene/raster/gpu/scene.hpp"

namespace qv::scene {

AtmosphereGuardFamily& AtmosphereGuardFamily::of(Scene& scene) {
    return installed_family<AtmosphereGuardFamily>(scene);
}

const AtmosphereGuardFamily& AtmosphereGuardFamily::of(const Scene& scene) {
    return family_or_default<AtmosphereGuardFamily>(scene);
}

Result<void> AtmosphereGuardFamily::check_frame(const Scene&) {
    return scene::settings::ensure_legacy_scene_atmosphere_unconfigured(state);
}

}  // namespace qv::scene
