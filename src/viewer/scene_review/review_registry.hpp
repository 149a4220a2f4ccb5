// The viewer's scene-review registry: the installed review state, the ids
// of what its last successful application put into the scene, and the
// per-layer visibility the user set on top of the active variant.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "viewer/commands/scene_review_records.hpp"
#include "viewer/ipc_state/published_records.hpp"

namespace qv::viewer::scene_review {

struct ViewerSceneReviewRegistry {
    commands::ViewerSceneReviewStateConfig state;
    // Written only by the re-application; the commands copy them for rollback.
    std::vector<std::uint32_t> applied_raster_overlay_ids;
    std::vector<std::uint32_t> applied_vector_overlay_ids;
    std::vector<std::uint64_t> applied_label_ids;
    // Only deviations from the active variant's default visibility.
    std::map<std::string, bool> layer_visibility_overrides;

    // The active variant's layer ids (empty without a matching variant).
    std::set<std::string> default_visible_layer_ids() const;
    // The default set with the overrides applied.
    std::set<std::string> effective_visible_layer_ids() const;
    ipc_state::SceneReviewSnapshot snapshot() const;
};

}  // namespace qv::viewer::scene_review
