#include "viewer/commands/command_route.hpp"

#include <exception>
#include <iterator>

namespace qv::viewer::commands {

namespace {

// Each command's route, by position, from the command list.
#define QV_COMMAND(Name, Route, Layout) CommandRoute::Route,
constexpr CommandRoute kRoutes[] = {
#include "viewer/commands/command_list.inc"
};
static_assert(std::size(kRoutes) == kViewerCmdCount, "every command has one route");

}  // namespace

CommandRoute command_route(const ViewerCmd& command) noexcept {
    // A command left without a value has no route: the program ends, as
    // visiting it in this noexcept function would end it.
    if (command.valueless_by_exception()) std::terminate();
    return kRoutes[command.index()];
}

std::string_view route_name(CommandRoute route) noexcept {
    switch (route) {
        case CommandRoute::GiInPlace: return "GiInPlace";
        case CommandRoute::Scene: return "Scene";
        case CommandRoute::OitTaaInPlace: return "OitTaaInPlace";
        case CommandRoute::TerrainInPlace: return "TerrainInPlace";
        case CommandRoute::RasterOverlayInPlace: return "RasterOverlayInPlace";
        case CommandRoute::VectorOverlayInPlace: return "VectorOverlayInPlace";
        case CommandRoute::PickingInPlace: return "PickingInPlace";
        case CommandRoute::Labels: return "Labels";
        case CommandRoute::SceneReview: return "SceneReview";
        case CommandRoute::Ipc: return "Ipc";
        case CommandRoute::PointCloud: return "PointCloud";
        case CommandRoute::Nobody: return "Nobody";
    }
    return "Nobody";
}

}  // namespace qv::viewer::commands
