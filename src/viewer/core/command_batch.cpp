#include "viewer/core/command_batch.hpp"

#include <algorithm>
#include <variant>

#include "viewer/core/viewer.hpp"

namespace qv::viewer {

std::uint8_t command_priority(const ViewerCmd& cmd) {
    if (std::holds_alternative<cmd::LoadTerrain>(cmd)) return 0;
    if (std::holds_alternative<cmd::LoadPointCloud>(cmd)) return 1;
    if (std::holds_alternative<cmd::SetTerrainCamera>(cmd) || std::holds_alternative<cmd::SetTerrain>(cmd)) return 2;
    if (std::holds_alternative<cmd::SetPointCloudParams>(cmd)) return 3;
    if (std::holds_alternative<cmd::SetCamLookAt>(cmd)) return 4;
    return 5;
}

std::optional<std::string> apply_command_batch(Viewer& viewer, std::vector<ViewerCmd> batch) {
    if (auto refused = viewer.preflight_command_batch(batch)) return refused;
    std::stable_sort(batch.begin(), batch.end(),
                     [](const ViewerCmd& a, const ViewerCmd& b) { return command_priority(a) < command_priority(b); });
    for (ViewerCmd& cmd : batch)
        if (auto refused = viewer.handle_cmd(std::move(cmd))) return refused;
    return std::nullopt;
}

}  // namespace qv::viewer
