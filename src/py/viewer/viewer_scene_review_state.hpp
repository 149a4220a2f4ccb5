// Test builds only: a scene-review state installed into the viewer's
// registry and re-applied the way the review commands do it (restored when
// the re-application fails), with visibility overrides of the test's
// choosing, and the ids the last successful re-application installed.
#pragma once

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "viewer/core/viewer.hpp"

namespace qv::py {

namespace pyb = pybind11;

// `request` is a "set_scene_review_state" request's JSON text, decoded and
// translated as the remote server does (a refusal raises ValueError);
// `overrides` maps layer ids to visibility. The re-application's fault text
// or None.
std::optional<std::string> reapply_review_state(viewer::Viewer& viewer, const std::string& request,
                                                const pyb::dict& overrides);

// {"raster": [...], "vector": [...], "labels": [...]}: the applied ids.
pyb::dict applied_review_ids(const viewer::Viewer& viewer);

}  // namespace qv::py

#endif
