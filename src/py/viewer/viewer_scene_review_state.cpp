#include "py/viewer/viewer_scene_review_state.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/stl.h>

#include "viewer/ipc/protocol/ipc_request.hpp"
#include "viewer/ipc/protocol/request_translation.hpp"

namespace qv::py {

std::optional<std::string> reapply_review_state(viewer::Viewer& viewer, const std::string& request,
                                                const pyb::dict& overrides) {
    auto decoded = viewer::ipc::decode_ipc_request(request);
    if (!decoded) throw pyb::value_error(decoded.error());
    auto translated = viewer::ipc::ipc_request_to_viewer_cmd(*decoded);
    if (!translated) throw pyb::value_error(translated.error());
    auto* install = *translated ? std::get_if<viewer::cmd::SetSceneReviewState>(&**translated) : nullptr;
    if (!install) throw pyb::value_error("not a set_scene_review_state request");
    auto& registry = viewer.scene_review_registry();
    const auto before = registry;
    registry.state = std::move(install->state);
    registry.layer_visibility_overrides.clear();
    for (const auto& [id, visible] : overrides)
        registry.layer_visibility_overrides[id.cast<std::string>()] = visible.cast<bool>();
    auto applied = viewer.reapply_scene_review_state();
    if (applied) return std::nullopt;
    registry = before;
    return applied.error();
}

pyb::dict applied_review_ids(const viewer::Viewer& viewer) {
    const auto& registry = viewer.scene_review_registry();
    pyb::dict d;
    d["raster"] = registry.applied_raster_overlay_ids;
    d["vector"] = registry.applied_vector_overlay_ids;
    d["labels"] = registry.applied_label_ids;
    return d;
}

}  // namespace qv::py

#endif
