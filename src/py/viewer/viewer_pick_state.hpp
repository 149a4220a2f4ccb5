// Test builds only: the viewer's labels, picking state and pick events read
// back from pytest, and remote requests applied from their JSON text, for
// the label, atlas and picking tests.
#pragma once

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "render/picking/types.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::py::viewer {

namespace pyb = pybind11;

// The request decoded and translated as the remote server does, then
// applied; the refusal text or None. A request the server itself refuses
// raises ValueError with its text.
std::optional<std::string> apply_request(qv::viewer::Viewer& viewer, const std::string& text);

// Point and line labels by id, the counter, settings, the last layout's
// boxes and the installed atlas tables and font sources.
pyb::dict label_state(const qv::viewer::Viewer& viewer);

// Drains the shared pick events into a list of dicts.
pyb::list take_pick_events();

// The active selection set (sorted), the selected feature and layer.
pyb::dict selection_state(const qv::viewer::Viewer& viewer);

// A layer of triangles (each three (x, y, z) anchor-relative vertices) with
// one feature id per triangle, under a single leaf.
render::picking::LayerBvhData pick_layer_argument(const std::string& name, std::uint32_t layer_id,
                                          const pyb::handle& triangles, const pyb::handle& feature_ids);

}  // namespace qv::py::viewer

#endif
