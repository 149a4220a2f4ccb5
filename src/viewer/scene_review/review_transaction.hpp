// The three scene-review changes as transactions over the registry: back
// it up, change it, re-apply it into the scene, and either hand back the
// summary to publish or put the backup back whole. The re-application is
// passed in, so the bookkeeping here runs without a viewer or a GPU.
#pragma once

#include <functional>
#include <string>

#include "foundation/core/result.hpp"
#include "viewer/commands/scene_review_records.hpp"
#include "viewer/ipc_state/published_records.hpp"
#include "viewer/scene_review/review_registry.hpp"

namespace qv::viewer::scene_review {

// Puts the registry's current state into the scene; may write the
// registry's applied ids. An error leaves the scene as it was.
using ReviewReapply = std::function<Result<void, std::string>(ViewerSceneReviewRegistry&)>;

// Why a change did not happen, as the console line (without its line break)
// and as the command's error text.
struct ReviewTransactionFailure {
    std::string console_line;
    std::string command_error;
};

// The summary to publish after a change that went through.
using ReviewTransactionResult = Result<ipc_state::SceneReviewSnapshot, ReviewTransactionFailure>;

// Installs a whole state: validated first (a refused one changes nothing),
// then the layer overrides are cleared and the state re-applied.
ReviewTransactionResult set_scene_review_state(ViewerSceneReviewRegistry& registry,
                                               const commands::ViewerSceneReviewStateConfig& state,
                                               const ReviewReapply& reapply);
// Makes a variant of the installed state the active one, clearing the
// layer overrides.
ReviewTransactionResult apply_scene_variant(ViewerSceneReviewRegistry& registry, const std::string& variant_id,
                                            const ReviewReapply& reapply);
// Shows or hides one review layer; an override is kept only while it
// differs from the active variant's default.
ReviewTransactionResult set_review_layer_visible(ViewerSceneReviewRegistry& registry, const std::string& layer_id,
                                                 bool visible, const ReviewReapply& reapply);

}  // namespace qv::viewer::scene_review
