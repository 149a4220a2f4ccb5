// Whether an effect is in the effects manager's list (the list the chain
// runs, in order), for the code that switches effects around a capture.
#pragma once

#include <algorithm>

#include "render/screen_space/effects_manager.hpp"

namespace qv::viewer {

inline bool effect_listed(const render::screen_space::ScreenSpaceEffectsManager& effects,
                          render::screen_space::ScreenSpaceEffect effect) {
    const auto& list = effects.enabled_effects();
    return std::find(list.begin(), list.end(), effect) != list.end();
}

}  // namespace qv::viewer
