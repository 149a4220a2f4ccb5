// Test builds only: viewer commands given from pytest as dicts ({"cmd":
// "LoadPointCloud", "path": ..., ...}), and the viewer's point cloud read
// back as a dict, for the batch and point-cloud tests.
#pragma once

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/pybind11.h>

#include <vector>

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::py::viewer {

namespace pyb = pybind11;

// A dict naming a command by "cmd"; the fields it carries are set, the rest
// keep their defaults. A command sent under its own remote name reads its
// fields from its list entry (their types and defaults); commands without
// fields of interest are made by name.
qv::viewer::commands::ViewerCmd command_argument(const pyb::handle& value);
std::vector<qv::viewer::commands::ViewerCmd> batch_argument(const pyb::handle& value);

// None before the first load, else the cloud's records, instances, bounds,
// anchor and settings.
pyb::object point_cloud_state(const qv::viewer::Viewer& viewer);

}  // namespace qv::py::viewer

#endif
