// Which code applies a command: a family the viewer's dispatcher handles in
// place, one of the five family handlers, or nobody (Quit, which the event
// loops take before dispatch). Every command belongs to exactly one route.
#pragma once

#include <string_view>

#include "viewer/commands/viewer_cmd.hpp"

namespace qv::viewer::commands {

enum class CommandRoute {
    GiInPlace,             // screen-space GI settings, queries and status
    Scene,                 // scene command handler
    OitTaaInPlace,         // transparency and temporal anti-aliasing
    TerrainInPlace,        // terrain
    RasterOverlayInPlace,  // raster overlays on the terrain
    VectorOverlayInPlace,  // vector overlays on the terrain
    PickingInPlace,        // picking, lasso, selection, label refresh
    Labels,                // labels command handler
    SceneReview,           // scene-review command handler
    Ipc,                   // IPC scene-and-camera command handler
    PointCloud,            // point-cloud command handler
    Nobody,                // completes as accepted
};

CommandRoute command_route(const ViewerCmd& command) noexcept;
std::string_view route_name(CommandRoute route) noexcept;

}  // namespace qv::viewer::commands
