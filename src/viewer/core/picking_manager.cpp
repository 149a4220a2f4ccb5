// The selection a pick makes and the click event it queues.
#include "viewer/core/picking_manager.hpp"

#include <mutex>

#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer {

void PickingManager::register_layer(render::picking::LayerBvhData layer) {
    system_.register_layer_bvh(std::move(layer));
    // A registered layer is there to be hit.
    system_.config().layer_ray_cast = true;
}

std::uint64_t PickingManager::select(std::vector<render::picking::RichPickResult> hits, std::uint32_t x, std::uint32_t y,
                                     bool shift, bool ctrl) {
    auto& selection = system_.selection();
    const auto active = selection.sets.find(selection.active_set);
    if (hits.empty()) {
        if (!shift && active != selection.sets.end()) active->second.selected_ids.clear();
        selected_feature_id_ = 0;
        selected_layer_name_.clear();
        return 0;
    }
    const render::picking::RichPickResult& first = hits.front();
    if (active != selection.sets.end()) {
        auto& ids = active->second.selected_ids;
        if (shift && selection.additive) {
            if (!ids.erase(first.feature_id)) ids.insert(first.feature_id);
        } else {
            ids.clear();
            if (first.feature_id != render::picking::kNoFeature) ids.insert(first.feature_id);
        }
    }
    selected_feature_id_ = first.feature_id;
    selected_layer_name_ = first.layer_name;
    const std::uint64_t count = hits.size();
    render::picking::PickEvent event;
    event.event_type = render::picking::PickEventType::Click;
    event.screen_pos = {x, y};
    event.shift_held = shift;
    event.ctrl_held = ctrl;
    event.results = std::move(hits);
    auto& events = ipc_state::get_pick_events();
    {
        std::lock_guard lock(events.mutex);
        events.value.push_back(std::move(event));
    }
    return count;
}

}  // namespace qv::viewer
