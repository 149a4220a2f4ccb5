// The spectral-atmosphere provenance a caller configured on the scene. The
// scene draws no spectral sky, so while it is configured every frame is
// refused before any GPU work rather than silently drawn with the legacy
// colour sky. Installed on first use.
#pragma once

#include "scene/raster/gpu/scene_family.hpp"
#include "scene/settings/atmosphere_provenance.hpp"

namespace qv::scene {

class AtmosphereGuardFamily : public SceneFamily {
public:
    static AtmosphereGuardFamily& of(Scene& scene);
    // The family, or an unconfigured state when it was never installed.
    static const AtmosphereGuardFamily& of(const Scene& scene);

    int draw_order() const override { return family_order::kAtmosphereGuard; }
    Result<void> check_frame(const Scene& scene) override;

    scene::settings::AtmosphereProvenanceState state;
};

}  // namespace qv::scene
