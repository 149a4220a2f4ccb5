// The CPU render methods of SmokeDomain (render_rgba, render_projection_rgba),
// added to the class where it is defined.
#pragma once

#include <pybind11/pybind11.h>

#include "simulation/smoke/volume.hpp"

namespace qv::py::smoke {

void define_smoke_render_methods(pybind11::class_<simulation::smoke::SmokeVolume>& cls);

}  // namespace qv::py::smoke
