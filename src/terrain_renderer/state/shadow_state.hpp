// What the terrain's shadow pass keeps between frames beside the scene's
// cascaded shadow renderer.
#pragma once

#include <optional>

#include "shadows/blur_pass.hpp"
#include "shadows/cpu/technique.hpp"
#include "shadows/csm_renderer.hpp"
#include "shadows/moment_generation.hpp"

namespace qv::terrain_renderer {

// What the shadow pass keeps between frames beside the scene's CsmRenderer.
struct TerrainShadowState {
    // The configuration the atlas was built from (the scene's, until the first rebuild).
    std::optional<shadows::CsmConfig> config;
    std::optional<shadows::MomentGenerationPass> moment_pass;
    std::optional<shadows::ShadowBlurPass> blur_pass;
    shadows::ShadowTechnique technique = shadows::ShadowTechnique::PCF;
    float pcss_light_radius = 0.0f;
};

}  // namespace qv::terrain_renderer
