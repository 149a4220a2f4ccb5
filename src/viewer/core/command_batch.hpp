// Viewer commands as far as the window loop needs them: the batch order
// shared by every loop, and applying a batch as a whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "viewer/camera/vec.hpp"

namespace qv::viewer {

class Viewer;

struct ViewerCmd {
    enum class Kind : std::uint8_t {
        LoadTerrain,
        LoadPointCloud,
        SetTerrainCamera,
        SetTerrain,
        SetPointCloudParams,
        SetCamLookAt,
        Snapshot,
        Quit,
    };
    Kind kind = Kind::Quit;
    std::string path;  // LoadTerrain, LoadPointCloud, Snapshot
    Vec3d eye{0.0, 0.0, 0.0};
    Vec3d target{0.0, 0.0, 0.0};
    Vec3f up{0.0f, 1.0f, 0.0f};
};

// The diagnostic name of the command's kind ("SetCamLookAt").
std::string command_name(const ViewerCmd& cmd);

// The batch sort key: terrain loads first, then point-cloud loads, terrain
// camera and settings, point-cloud settings, the look-at camera, the rest.
std::uint8_t command_priority(const ViewerCmd& cmd);

// Checks the batch as a whole, sorts it stably by priority and applies the
// commands in that order until the first refusal, whose text is returned
// (those applied before it stay applied).
std::optional<std::string> apply_command_batch(Viewer& viewer, std::vector<ViewerCmd> batch);

}  // namespace qv::viewer
