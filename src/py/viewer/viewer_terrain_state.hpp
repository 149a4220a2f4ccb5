// Test builds only: the viewer's terrain scene read back from pytest (its
// terrain values, scatter and PBR state, raster and vector overlay stacks),
// for the terrain and overlay command tests.
#pragma once

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/pybind11.h>

#include "viewer/core/viewer.hpp"

namespace qv::py::viewer {

// None without a terrain scene; else a dict with "terrain" (None without
// terrain data), "scatter", "pbr", "overlays", "vector_overlays", and the
// viewer's vector deltas and the pick layer ids below 64.
pybind11::object terrain_scene_state(const qv::viewer::Viewer& viewer);

// The terrain scene's heightfield maps read back: a dict with "height_ao"
// and "sun_visibility", each an H x W float32 array or None before the map
// exists (None without a terrain scene).
pybind11::object terrain_heightfield_maps(const qv::viewer::Viewer& viewer);

}  // namespace qv::py::viewer

#endif
