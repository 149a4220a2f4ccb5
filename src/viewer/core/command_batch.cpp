#include "viewer/core/command_batch.hpp"

#include <algorithm>

#include "viewer/core/viewer.hpp"

namespace qv::viewer {

std::string command_name(const ViewerCmd& cmd) {
    switch (cmd.kind) {
        case ViewerCmd::Kind::LoadTerrain: return "LoadTerrain";
        case ViewerCmd::Kind::LoadPointCloud: return "LoadPointCloud";
        case ViewerCmd::Kind::SetTerrainCamera: return "SetTerrainCamera";
        case ViewerCmd::Kind::SetTerrain: return "SetTerrain";
        case ViewerCmd::Kind::SetPointCloudParams: return "SetPointCloudParams";
        case ViewerCmd::Kind::SetCamLookAt: return "SetCamLookAt";
        case ViewerCmd::Kind::Snapshot: return "Snapshot";
        case ViewerCmd::Kind::Quit: return "Quit";
    }
    return "Quit";
}

std::uint8_t command_priority(const ViewerCmd& cmd) {
    switch (cmd.kind) {
        case ViewerCmd::Kind::LoadTerrain: return 0;
        case ViewerCmd::Kind::LoadPointCloud: return 1;
        case ViewerCmd::Kind::SetTerrainCamera:
        case ViewerCmd::Kind::SetTerrain: return 2;
        case ViewerCmd::Kind::SetPointCloudParams: return 3;
        case ViewerCmd::Kind::SetCamLookAt: return 4;
        default: return 5;
    }
}

std::optional<std::string> apply_command_batch(Viewer& viewer, std::vector<ViewerCmd> batch) {
    if (auto refused = viewer.preflight_command_batch(batch)) return refused;
    std::stable_sort(batch.begin(), batch.end(),
                     [](const ViewerCmd& a, const ViewerCmd& b) { return command_priority(a) < command_priority(b); });
    for (const ViewerCmd& cmd : batch)
        if (auto refused = viewer.handle_cmd(cmd)) return refused;
    return std::nullopt;
}

std::optional<std::string> Viewer::preflight_command_batch(const std::vector<ViewerCmd>&) const {
    // Whole-batch checks come with the full command set; a batch of the
    // commands handled here needs none beyond each command's own.
    return std::nullopt;
}

std::optional<std::string> Viewer::handle_cmd(const ViewerCmd& cmd) {
    std::optional<std::string> refused;
    switch (cmd.kind) {
        case ViewerCmd::Kind::SetCamLookAt:
            if (auto error = controller_.set_look_at(prospective_frame_anchor(), cmd.eye, cmd.target, cmd.up))
                refused = error->text();
            break;
        case ViewerCmd::Kind::Snapshot:
            request_snapshot(cmd.path);
            break;
        case ViewerCmd::Kind::Quit:
            break;
        default:
            refused = command_name(cmd) + " is not available in this viewer yet";
            break;
    }
    if (!refused) ++applied_command_revision_;
    return refused;
}

}  // namespace qv::viewer
