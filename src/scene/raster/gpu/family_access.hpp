// Families that exist only once asked for: the first call that changes one
// installs it, and the getters of a scene that never installed it read a
// family in its construction state.
#pragma once

#include <memory>

#include "scene/raster/gpu/scene.hpp"

namespace qv::scene {

template <class F>
F& installed_family(Scene& scene) {
    if (auto* found = scene.find_family<F>()) return *found;
    auto family = std::make_unique<F>();
    F& kept = *family;
    scene.install_family(std::move(family));
    return kept;
}

template <class F>
const F& family_or_default(const Scene& scene) {
    static const F construction_state;
    const auto* found = scene.find_family<F>();
    return found != nullptr ? *found : construction_state;
}

}  // namespace qv::scene
