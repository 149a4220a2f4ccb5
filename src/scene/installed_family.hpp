// A scene's family of type F, installed on first use: for families that
// need nothing but a default construction to exist.
#pragma once

#include <memory>

#include "scene/scene.hpp"

namespace qv::scene {

template <class F>
F& installed_family(Scene& scene) {
    if (F* found = scene.find_family<F>()) return *found;
    scene.install_family(std::make_unique<F>());
    return *scene.find_family<F>();
}

}  // namespace qv::scene
