// The `atmosphere` argument of the terrain reference: an AtmosphereLutHandle,
// a mapping of VODUZA settings, or an object carrying them as attributes,
// resolved to no atmosphere or to one exact table set. A custom physical
// configuration is never baked or approximated here: either the caller's
// handle matches it bit for bit, or the shipped bank must hold it.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "render/atmosphere/runtime_handle.hpp"

namespace qv::py::path_tracing {

namespace pyb = pybind11;

// None gives nothing (no atmosphere); every refusal raises its Python
// exception with the engine's exact text.
std::shared_ptr<const render::atmosphere::AtmosphereLutHandle> extract_atmosphere_lut_handle(const pyb::handle& value);

}  // namespace qv::py::path_tracing
