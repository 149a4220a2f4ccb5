// The Python classes of SDF scenes, for the bindings that take an SdfScene.
#pragma once

#include <pybind11/pybind11.h>

namespace qv::py::path_tracing {

namespace pyb = pybind11;

pyb::object sdf_primitive_type(pyb::module_& m);
pyb::object sdf_scene_type(pyb::module_& m);
pyb::object sdf_scene_builder_type(pyb::module_& m);

}  // namespace qv::py::path_tracing
