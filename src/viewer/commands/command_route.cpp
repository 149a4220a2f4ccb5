#include "viewer/commands/command_route.hpp"

#include <array>
#include <cstddef>
#include <exception>
#include <tuple>
#include <type_traits>
#include <utility>

namespace qv::viewer {

namespace {

// The commands of one route.
template <CommandRoute Route, class... Commands>
struct Routed {
    static constexpr CommandRoute kRoute = Route;
    template <class Command>
    static constexpr int kHolds = (int{std::is_same_v<Command, Commands>} + ...);
    static constexpr std::size_t kSize = sizeof...(Commands);
};

// Every command, grouped by route. Found by comparing types rather than by an
// overload set of every command, which the compiler would resolve once per
// command.
using RouteTable = std::tuple<
    Routed<CommandRoute::GiInPlace,
        cmd::GiToggle,
        cmd::SetGiSeed,
        cmd::DumpGbuffer,
        cmd::SetSsaoRadius,
        cmd::SetSsaoIntensity,
        cmd::SetSsaoBias,
        cmd::SetSsgiSteps,
        cmd::SetSsgiRadius,
        cmd::SetSsrMaxSteps,
        cmd::SetSsrThickness,
        cmd::SetSsgiHalf,
        cmd::SetSsgiTemporalAlpha,
        cmd::SetSsgiTemporalEnabled,
        cmd::SetAoTemporalAlpha,
        cmd::SetSsaoSamples,
        cmd::SetSsaoDirections,
        cmd::SetSsaoTemporalAlpha,
        cmd::SetSsaoTemporalEnabled,
        cmd::SetSsaoTechnique,
        cmd::SetSsaoComposite,
        cmd::SetSsaoCompositeMul,
        cmd::SetAoBlur,
        cmd::QuerySsaoRadius,
        cmd::QuerySsaoIntensity,
        cmd::QuerySsaoBias,
        cmd::QuerySsaoSamples,
        cmd::QuerySsaoDirections,
        cmd::QuerySsaoTemporalAlpha,
        cmd::QuerySsaoTemporalEnabled,
        cmd::QuerySsaoBlur,
        cmd::QuerySsaoComposite,
        cmd::QuerySsaoMul,
        cmd::QuerySsaoTechnique,
        cmd::QuerySsgiSteps,
        cmd::QuerySsgiRadius,
        cmd::QuerySsgiHalf,
        cmd::QuerySsgiTemporalAlpha,
        cmd::QuerySsgiTemporalEnabled,
        cmd::QuerySsgiEdges,
        cmd::QuerySsgiUpsampleSigmaDepth,
        cmd::QuerySsgiUpsampleSigmaNormal,
        cmd::QuerySsrEnable,
        cmd::QuerySsrMaxSteps,
        cmd::QuerySsrThickness,
        cmd::QueryGiAoWeight,
        cmd::QueryGiSsgiWeight,
        cmd::QueryGiSsrWeight,
        cmd::SetSsgiEdges,
        cmd::SetSsgiUpsampleSigmaDepth,
        cmd::SetSsgiUpsampleSigmaNormal,
        cmd::SetGiAoWeight,
        cmd::SetGiSsgiWeight,
        cmd::SetGiSsrWeight,
        cmd::QueryGiSeed,
        cmd::GiStatus>,
    Routed<CommandRoute::Scene,
        cmd::Snapshot,
        cmd::LoadObj,
        cmd::LoadGltf,
        cmd::SetViz,
        cmd::SetGiViz,
        cmd::QueryGiViz,
        cmd::LoadSsrPreset,
        cmd::LoadIbl,
        cmd::IblToggle,
        cmd::IblIntensity,
        cmd::IblRotate,
        cmd::IblCache,
        cmd::IblRes,
        cmd::SetLitSun,
        cmd::SetLitIbl,
        cmd::SetLitBrdf,
        cmd::SetLitRough,
        cmd::SetLitDebug,
        cmd::SkyToggle,
        cmd::SkySetModel,
        cmd::SkySetTurbidity,
        cmd::SkySetGround,
        cmd::SkySetExposure,
        cmd::SkySetSunIntensity,
        cmd::FogToggle,
        cmd::FogSetDensity,
        cmd::FogSetG,
        cmd::FogSetSteps,
        cmd::FogSetShadow,
        cmd::FogSetTemporal,
        cmd::SetFogMode,
        cmd::FogPreset,
        cmd::FogHalf,
        cmd::FogEdges,
        cmd::FogUpsigma,
        cmd::HudToggle,
        cmd::CaptureP51Cornell,
        cmd::CaptureP51Grid,
        cmd::CaptureP51Sweep,
        cmd::CaptureP52SsgiCornell,
        cmd::CaptureP52SsgiTemporal,
        cmd::CaptureP53SsrGlossy,
        cmd::CaptureP53SsrThickness,
        cmd::CaptureP54GiStack>,
    Routed<CommandRoute::Ipc,
        cmd::SaveBundle,
        cmd::LoadBundle,
        cmd::SetVizDepthMax,
        cmd::SetFov,
        cmd::SetCamLookAt,
        cmd::SetSize,
        cmd::SetSunDirection,
        cmd::SetObservation,
        cmd::SetIbl,
        cmd::SetZScale,
        cmd::SnapshotWithSize,
        cmd::SetTransform>,
    Routed<CommandRoute::Nobody,
        cmd::Quit>,
    Routed<CommandRoute::TerrainInPlace,
        cmd::LoadTerrain,
        cmd::SetTerrainCamera,
        cmd::SetTerrainSun,
        cmd::SetTerrain,
        cmd::SetTerrainScatter,
        cmd::ClearTerrainScatter,
        cmd::GetTerrainParams,
        cmd::SetTerrainPbr>,
    Routed<CommandRoute::RasterOverlayInPlace,
        cmd::LoadOverlay,
        cmd::RemoveOverlay,
        cmd::SetOverlayVisible,
        cmd::SetOverlayOpacity,
        cmd::SetGlobalOverlayOpacity,
        cmd::SetOverlaysEnabled,
        cmd::SetOverlaySolid,
        cmd::SetOverlayPreserveColors,
        cmd::ListOverlays>,
    Routed<CommandRoute::VectorOverlayInPlace,
        cmd::AddVectorOverlay,
        cmd::RemoveVectorOverlay,
        cmd::SetVectorOverlayVisible,
        cmd::SetVectorOverlayOpacity,
        cmd::ListVectorOverlays,
        cmd::SetVectorOverlaysEnabled,
        cmd::SetGlobalVectorOverlayOpacity>,
    Routed<CommandRoute::PointCloud,
        cmd::LoadPointCloud,
        cmd::ClearPointCloud,
        cmd::SetPointCloudParams>,
    Routed<CommandRoute::Labels,
        cmd::AddLabel,
        cmd::AddLineLabel,
        cmd::RemoveLabel,
        cmd::ClearLabels,
        cmd::SetLabelsEnabled,
        cmd::LoadLabelAtlas,
        cmd::SetLabelZoom,
        cmd::SetMaxVisibleLabels,
        cmd::AddCurvedLabel,
        cmd::AddCallout,
        cmd::RemoveCallout,
        cmd::SetLabelTypography,
        cmd::SetDeclutterAlgorithm>,
    Routed<CommandRoute::SceneReview,
        cmd::SetSceneReviewState,
        cmd::ApplySceneVariant,
        cmd::SetReviewLayerVisible>,
    Routed<CommandRoute::PickingInPlace,
        cmd::PickAt,
        cmd::PollPickEvents,
        cmd::UpdateLabels,
        cmd::SetLassoMode,
        cmd::GetLassoState,
        cmd::ClearSelection>,
    Routed<CommandRoute::OitTaaInPlace,
        cmd::SetOitEnabled,
        cmd::GetOitMode,
        cmd::SetTaaEnabled,
        cmd::GetTaaStatus,
        cmd::SetTaaParams>>;

template <class Command, class... Groups>
constexpr CommandRoute route_of(const std::tuple<Groups...>*) {
    static_assert((Groups::template kHolds<Command> + ...) == 1, "every command has exactly one route");
    CommandRoute route = CommandRoute::Nobody;
    ((Groups::template kHolds<Command> == 1 ? (route = Groups::kRoute, true) : false) || ...);
    return route;
}

template <std::size_t... Positions>
constexpr std::array<CommandRoute, sizeof...(Positions)> routes_by_position(std::index_sequence<Positions...>) {
    return {route_of<ViewerCmdAt<Positions>>(static_cast<const RouteTable*>(nullptr))...};
}

constexpr auto kRoutes = routes_by_position(std::make_index_sequence<kViewerCmdCount>{});

// With every command listed exactly once, as many entries as commands means
// no entry names a type that is no longer a command.
template <class... Groups>
constexpr std::size_t listed_commands(const std::tuple<Groups...>*) {
    return (Groups::kSize + ...);
}
static_assert(listed_commands(static_cast<const RouteTable*>(nullptr)) == kViewerCmdCount,
              "every route entry is a command");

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

}  // namespace qv::viewer
