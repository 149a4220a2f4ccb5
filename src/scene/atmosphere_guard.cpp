/*
 * Attaches an atmosphere settings guard to a scene, installing it on first mutable access, and
 * checks its state against the legacy atmosphere rule when check_frame runs.
 */
#include "scene/atmosphere_guard.hpp"

#include <memory>

#include "scene/scene.hpp"

namespace qv::scene {

AtmosphereGuardFamily& AtmosphereGuardFamily::of(Scene& scene) {
    if (auto* found = scene.find_family<AtmosphereGuardFamily>()) return *found;
    auto family = std::make_unique<AtmosphereGuardFamily>();
    AtmosphereGuardFamily& kept = *family;
    scene.install_family(std::move(family));
    return kept;
}

// A const scene cannot have a family installed, so one without it gets a shared,
// default-constructed instance.
const AtmosphereGuardFamily& AtmosphereGuardFamily::of(const Scene& scene) {
    static const AtmosphereGuardFamily unconfigured;
    const auto* found = scene.find_family<AtmosphereGuardFamily>();
    return found != nullptr ? *found : unconfigured;
}

Result<void> AtmosphereGuardFamily::check_frame(const Scene&) {
    return scene_settings::ensure_legacy_scene_atmosphere_unconfigured(state);
}

}  // namespace qv::scene
