#include "py/viewer/viewer_scene_review_state.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/stl.h>

#include "viewer/core/scene_review_manager.hpp"

namespace qv::py::viewer {

pyb::dict applied_review_ids(const qv::viewer::Viewer& viewer) {
    const auto& registry = viewer.scene_review().registry();
    pyb::dict d;
    d["raster"] = registry.applied_raster_overlay_ids;
    d["vector"] = registry.applied_vector_overlay_ids;
    d["labels"] = registry.applied_label_ids;
    return d;
}

}  // namespace qv::py::viewer

#endif
