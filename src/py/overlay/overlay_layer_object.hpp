// The Python class OverlayLayer: one overlay of the terrain renderer. The
// terrain settings keep a list of its instances (subclasses included); the
// renderer colours the terrain with the first colour-ramp layer's table.
// Layers are made by the overlay factories; the class has no constructor.
#pragma once

#include <optional>

#include <pybind11/pybind11.h>

#include "render/overlay/overlay_layer.hpp"

namespace qv::py::overlay {

namespace pyb = pybind11;

struct PyOverlayLayer {
    render::overlay::OverlayLayer layer;
};

pyb::object overlay_layer_type(pyb::module_& m);

// An instance of OverlayLayer or of a subclass.
bool is_overlay_layer(const pyb::handle& value);

// The native layer of an instance made by a factory; nothing for anything
// else (an instance created without one, or another object).
std::optional<render::overlay::OverlayLayer> native_overlay_layer(const pyb::handle& value);

}  // namespace qv::py::overlay
