// Viewer commands as the window loops apply them: the batch order shared by
// every loop, and applying a batch as a whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "viewer/commands/viewer_cmd.hpp"

namespace qv::viewer {

class Viewer;

// The batch sort key, the command list's QV_BATCH_ORDER: terrain loads
// first, then point-cloud loads, terrain camera and settings, point-cloud
// settings, the look-at camera, the rest.
std::uint8_t command_priority(const commands::ViewerCmd& cmd);

// Checks the batch as a whole, sorts it stably by priority and applies the
// commands in that order until the first refusal, whose text is returned
// (those applied before it stay applied).
std::optional<std::string> apply_command_batch(Viewer& viewer, std::vector<commands::ViewerCmd> batch);

}  // namespace qv::viewer
