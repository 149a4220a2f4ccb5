// The viewer's picking: the picking system (its layers and selection sets),
// the first hit of the last pick, the lasso switch and where the last
// left-button release asked to pick. The picking commands are its route
// family.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/picking/unified.hpp"
#include "viewer/commands/viewer_cmd.hpp"

namespace qv::viewer {

class Viewer;

// Where the last left-button release asked to pick.
struct PickRequest {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    bool shift = false;
};

class PickingManager {
public:
    // The picking family (picking_command.cpp): true when the command is of
    // it.
    static bool handle_cmd(Viewer& viewer, const commands::ViewerCmd& command);

    render::picking::UnifiedPickingSystem& system() { return system_; }
    const render::picking::UnifiedPickingSystem& system() const { return system_; }
    // Registers a layer for picking, which switches layer hits on.
    void register_layer(render::picking::LayerBvhData layer);

    // The hits of a pick at window pixel (x, y), nearest first, become the
    // selection (toggled in an additive set with shift, else replaced) and
    // one click event for the remote clients when there are any; returns
    // how many there were.
    std::uint64_t select(std::vector<render::picking::RichPickResult> hits, std::uint32_t x, std::uint32_t y, bool shift,
                         bool ctrl);
    // The first hit of the last pick (0 and "" after a miss).
    std::uint32_t selected_feature_id() const { return selected_feature_id_; }
    const std::string& selected_layer_name() const { return selected_layer_name_; }

    bool lasso_mode() const { return lasso_mode_; }
    void set_lasso_mode(bool enabled) { lasso_mode_ = enabled; }
    std::optional<PickRequest>& last_request() { return last_request_; }
    const std::optional<PickRequest>& last_request() const { return last_request_; }

private:
    render::picking::UnifiedPickingSystem system_;
    std::uint32_t selected_feature_id_ = 0;
    std::string selected_layer_name_;
    bool lasso_mode_ = false;
    std::optional<PickRequest> last_request_;
};

}  // namespace qv::viewer
