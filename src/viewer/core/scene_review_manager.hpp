// The viewer's scene review: the installed review (its registry, which the
// scene-review commands change as transactions) and how to take back the
// preset the last re-application applied.
#pragma once

#include <optional>

#include "foundation/json/json_value.hpp"
#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/core/scene_review_presets.hpp"
#include "viewer/scene_review/review_registry.hpp"

namespace qv::viewer {

class Viewer;
class TerrainManager;

class SceneReviewManager {
public:
    // The scene-review family (scene_review_command.cpp): true when the
    // command is of it, whether or not it was applied.
    static bool handle_cmd(Viewer& viewer, const commands::ViewerCmd& command);

    scene_review::ViewerSceneReviewRegistry& registry() { return registry_; }
    const scene_review::ViewerSceneReviewRegistry& registry() const { return registry_; }

    // The preset's camera, sun, display and water values stored into the
    // loaded terrain (its camera handed on to input) and its "sky" into
    // the sky settings, after the previous preset was taken back; none
    // takes the previous one back only.
    void apply_preset(TerrainManager& terrain, SkySettings& sky, const foundation::json::Value* preset);

private:
    scene_review::ViewerSceneReviewRegistry registry_;
    // How to take back the review's applied preset (none while none is).
    std::optional<PresetUndo> preset_undo_;
};

}  // namespace qv::viewer
