// The arguments the web-tile functions share: bounds as a tuple of four
// numbers, and a zoom that is a Python int (a negative or huge one becomes
// a zoom the tile cover refuses in its own words).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "geo/gis/affine_transform.hpp"

namespace qv::py::gis {

namespace pyb = pybind11;

geo::gis::Bounds web_tile_bounds_argument(const pyb::handle& value);
std::uint64_t web_tile_zoom_argument(const pyb::handle& value);

}  // namespace qv::py::gis
