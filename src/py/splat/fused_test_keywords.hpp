// The keywords of the fused render functions as the test hooks take them.
#pragma once

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/pybind11.h>

#include "py/splat/fused_scene_arguments.hpp"

namespace qv::py::splat {

// Fills the scene and fusion keywords from `keywords`; any other name is a
// TypeError that names `function`.
void take_fused_test_keywords(const pybind11::kwargs& keywords, const char* function, FusedSceneKeywords& scene,
                              FusionKeywords& fusion);

}  // namespace qv::py::splat

#endif
