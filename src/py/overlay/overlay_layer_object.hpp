// The Python class OverlayLayer: one raster overlay of the terrain renderer.
// The terrain settings keep a list of its instances (subclasses included)
// and read none of their fields. Layers are made by the overlay factories;
// the class itself has no constructor.
#pragma once

#include <pybind11/pybind11.h>

namespace qv::py {

namespace pyb = pybind11;

struct PyOverlayLayer {};

pyb::object overlay_layer_type(pyb::module_& m);

// An instance of OverlayLayer or of a subclass.
bool is_overlay_layer(const pyb::handle& value);

}  // namespace qv::py
