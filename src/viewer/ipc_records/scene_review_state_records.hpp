// The scene-review state a peer installs with one request: a base state,
// review layers, variants selecting layers, and the active variant. Presets
// and labels travel as free-form objects. Decoding checks forms and kinds;
// the mapping to the viewer record translates the scatter batches and then
// validates the ids, so a state reaches the viewer whole or not at all.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/commands/scene_review_records.hpp"
#include "viewer/ipc_records/free_form_object.hpp"
#include "viewer/ipc_records/record_decoding.hpp"
#include "viewer/ipc_records/scatter_records.hpp"
#include "viewer/ipc_records/scene_overlay_records.hpp"

namespace qv::viewer::ipc_records {

#define QV_WIRE_DECLARE
#include "viewer/ipc_records/scene_review_state_records.inc"

namespace translate::scene_review {

// Copies the preset, overlays and labels; maps the scatter batches, a
// failing one giving "base_state: " and its text.
Decoded<commands::ViewerSceneBaseStateConfig> map_base_state(const IpcSceneBaseState& wire);
// The base state, then the layers in order (a failing batch of layer i gives
// "review layer i: " and its text), the variants and the active id copied;
// the whole is then validated.
Decoded<commands::ViewerSceneReviewStateConfig> map_scene_review_state(const IpcSceneReviewState& wire);

}  // namespace translate::scene_review

}  // namespace qv::viewer::ipc_records
