#include "viewer/commands/command_route.hpp"

#include <variant>

namespace qv::viewer {

namespace {

template <class... Routes>
struct RouteTable : Routes... {
    using Routes::operator()...;
};
template <class... Routes>
RouteTable(Routes...) -> RouteTable<Routes...>;

}  // namespace

CommandRoute command_route(const ViewerCmd& command) noexcept {
    // One entry per command, grouped by route; a command missing here fails
    // to compile.
    return std::visit(RouteTable{
        [](const cmd::GiToggle&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetGiSeed&) { return CommandRoute::GiInPlace; },
        [](const cmd::DumpGbuffer&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsaoRadius&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsaoIntensity&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsaoBias&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsgiSteps&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsgiRadius&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsrMaxSteps&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsrThickness&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsgiHalf&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsgiTemporalAlpha&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsgiTemporalEnabled&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetAoTemporalAlpha&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsaoSamples&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsaoDirections&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsaoTemporalAlpha&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsaoTemporalEnabled&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsaoTechnique&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsaoComposite&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsaoCompositeMul&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetAoBlur&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsaoRadius&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsaoIntensity&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsaoBias&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsaoSamples&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsaoDirections&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsaoTemporalAlpha&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsaoTemporalEnabled&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsaoBlur&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsaoComposite&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsaoMul&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsaoTechnique&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsgiSteps&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsgiRadius&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsgiHalf&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsgiTemporalAlpha&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsgiTemporalEnabled&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsgiEdges&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsgiUpsampleSigmaDepth&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsgiUpsampleSigmaNormal&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsrEnable&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsrMaxSteps&) { return CommandRoute::GiInPlace; },
        [](const cmd::QuerySsrThickness&) { return CommandRoute::GiInPlace; },
        [](const cmd::QueryGiAoWeight&) { return CommandRoute::GiInPlace; },
        [](const cmd::QueryGiSsgiWeight&) { return CommandRoute::GiInPlace; },
        [](const cmd::QueryGiSsrWeight&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsgiEdges&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsgiUpsampleSigmaDepth&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetSsgiUpsampleSigmaNormal&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetGiAoWeight&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetGiSsgiWeight&) { return CommandRoute::GiInPlace; },
        [](const cmd::SetGiSsrWeight&) { return CommandRoute::GiInPlace; },
        [](const cmd::QueryGiSeed&) { return CommandRoute::GiInPlace; },
        [](const cmd::GiStatus&) { return CommandRoute::GiInPlace; },
        [](const cmd::Snapshot&) { return CommandRoute::Scene; },
        [](const cmd::LoadObj&) { return CommandRoute::Scene; },
        [](const cmd::LoadGltf&) { return CommandRoute::Scene; },
        [](const cmd::SetViz&) { return CommandRoute::Scene; },
        [](const cmd::SetGiViz&) { return CommandRoute::Scene; },
        [](const cmd::QueryGiViz&) { return CommandRoute::Scene; },
        [](const cmd::LoadSsrPreset&) { return CommandRoute::Scene; },
        [](const cmd::LoadIbl&) { return CommandRoute::Scene; },
        [](const cmd::IblToggle&) { return CommandRoute::Scene; },
        [](const cmd::IblIntensity&) { return CommandRoute::Scene; },
        [](const cmd::IblRotate&) { return CommandRoute::Scene; },
        [](const cmd::IblCache&) { return CommandRoute::Scene; },
        [](const cmd::IblRes&) { return CommandRoute::Scene; },
        [](const cmd::SetLitSun&) { return CommandRoute::Scene; },
        [](const cmd::SetLitIbl&) { return CommandRoute::Scene; },
        [](const cmd::SetLitBrdf&) { return CommandRoute::Scene; },
        [](const cmd::SetLitRough&) { return CommandRoute::Scene; },
        [](const cmd::SetLitDebug&) { return CommandRoute::Scene; },
        [](const cmd::SkyToggle&) { return CommandRoute::Scene; },
        [](const cmd::SkySetModel&) { return CommandRoute::Scene; },
        [](const cmd::SkySetTurbidity&) { return CommandRoute::Scene; },
        [](const cmd::SkySetGround&) { return CommandRoute::Scene; },
        [](const cmd::SkySetExposure&) { return CommandRoute::Scene; },
        [](const cmd::SkySetSunIntensity&) { return CommandRoute::Scene; },
        [](const cmd::FogToggle&) { return CommandRoute::Scene; },
        [](const cmd::FogSetDensity&) { return CommandRoute::Scene; },
        [](const cmd::FogSetG&) { return CommandRoute::Scene; },
        [](const cmd::FogSetSteps&) { return CommandRoute::Scene; },
        [](const cmd::FogSetShadow&) { return CommandRoute::Scene; },
        [](const cmd::FogSetTemporal&) { return CommandRoute::Scene; },
        [](const cmd::SetFogMode&) { return CommandRoute::Scene; },
        [](const cmd::FogPreset&) { return CommandRoute::Scene; },
        [](const cmd::FogHalf&) { return CommandRoute::Scene; },
        [](const cmd::FogEdges&) { return CommandRoute::Scene; },
        [](const cmd::FogUpsigma&) { return CommandRoute::Scene; },
        [](const cmd::HudToggle&) { return CommandRoute::Scene; },
        [](const cmd::CaptureP51Cornell&) { return CommandRoute::Scene; },
        [](const cmd::CaptureP51Grid&) { return CommandRoute::Scene; },
        [](const cmd::CaptureP51Sweep&) { return CommandRoute::Scene; },
        [](const cmd::CaptureP52SsgiCornell&) { return CommandRoute::Scene; },
        [](const cmd::CaptureP52SsgiTemporal&) { return CommandRoute::Scene; },
        [](const cmd::CaptureP53SsrGlossy&) { return CommandRoute::Scene; },
        [](const cmd::CaptureP53SsrThickness&) { return CommandRoute::Scene; },
        [](const cmd::CaptureP54GiStack&) { return CommandRoute::Scene; },
        [](const cmd::SaveBundle&) { return CommandRoute::Ipc; },
        [](const cmd::LoadBundle&) { return CommandRoute::Ipc; },
        [](const cmd::SetVizDepthMax&) { return CommandRoute::Ipc; },
        [](const cmd::SetFov&) { return CommandRoute::Ipc; },
        [](const cmd::SetCamLookAt&) { return CommandRoute::Ipc; },
        [](const cmd::SetSize&) { return CommandRoute::Ipc; },
        [](const cmd::SetSunDirection&) { return CommandRoute::Ipc; },
        [](const cmd::SetObservation&) { return CommandRoute::Ipc; },
        [](const cmd::SetIbl&) { return CommandRoute::Ipc; },
        [](const cmd::SetZScale&) { return CommandRoute::Ipc; },
        [](const cmd::SnapshotWithSize&) { return CommandRoute::Ipc; },
        [](const cmd::SetTransform&) { return CommandRoute::Ipc; },
        [](const cmd::Quit&) { return CommandRoute::Nobody; },
        [](const cmd::LoadTerrain&) { return CommandRoute::TerrainInPlace; },
        [](const cmd::SetTerrainCamera&) { return CommandRoute::TerrainInPlace; },
        [](const cmd::SetTerrainSun&) { return CommandRoute::TerrainInPlace; },
        [](const cmd::SetTerrain&) { return CommandRoute::TerrainInPlace; },
        [](const cmd::SetTerrainScatter&) { return CommandRoute::TerrainInPlace; },
        [](const cmd::ClearTerrainScatter&) { return CommandRoute::TerrainInPlace; },
        [](const cmd::GetTerrainParams&) { return CommandRoute::TerrainInPlace; },
        [](const cmd::SetTerrainPbr&) { return CommandRoute::TerrainInPlace; },
        [](const cmd::LoadOverlay&) { return CommandRoute::RasterOverlayInPlace; },
        [](const cmd::RemoveOverlay&) { return CommandRoute::RasterOverlayInPlace; },
        [](const cmd::SetOverlayVisible&) { return CommandRoute::RasterOverlayInPlace; },
        [](const cmd::SetOverlayOpacity&) { return CommandRoute::RasterOverlayInPlace; },
        [](const cmd::SetGlobalOverlayOpacity&) { return CommandRoute::RasterOverlayInPlace; },
        [](const cmd::SetOverlaysEnabled&) { return CommandRoute::RasterOverlayInPlace; },
        [](const cmd::SetOverlaySolid&) { return CommandRoute::RasterOverlayInPlace; },
        [](const cmd::SetOverlayPreserveColors&) { return CommandRoute::RasterOverlayInPlace; },
        [](const cmd::ListOverlays&) { return CommandRoute::RasterOverlayInPlace; },
        [](const cmd::AddVectorOverlay&) { return CommandRoute::VectorOverlayInPlace; },
        [](const cmd::RemoveVectorOverlay&) { return CommandRoute::VectorOverlayInPlace; },
        [](const cmd::SetVectorOverlayVisible&) { return CommandRoute::VectorOverlayInPlace; },
        [](const cmd::SetVectorOverlayOpacity&) { return CommandRoute::VectorOverlayInPlace; },
        [](const cmd::ListVectorOverlays&) { return CommandRoute::VectorOverlayInPlace; },
        [](const cmd::SetVectorOverlaysEnabled&) { return CommandRoute::VectorOverlayInPlace; },
        [](const cmd::SetGlobalVectorOverlayOpacity&) { return CommandRoute::VectorOverlayInPlace; },
        [](const cmd::LoadPointCloud&) { return CommandRoute::PointCloud; },
        [](const cmd::ClearPointCloud&) { return CommandRoute::PointCloud; },
        [](const cmd::SetPointCloudParams&) { return CommandRoute::PointCloud; },
        [](const cmd::AddLabel&) { return CommandRoute::Labels; },
        [](const cmd::AddLineLabel&) { return CommandRoute::Labels; },
        [](const cmd::RemoveLabel&) { return CommandRoute::Labels; },
        [](const cmd::ClearLabels&) { return CommandRoute::Labels; },
        [](const cmd::SetLabelsEnabled&) { return CommandRoute::Labels; },
        [](const cmd::LoadLabelAtlas&) { return CommandRoute::Labels; },
        [](const cmd::SetLabelZoom&) { return CommandRoute::Labels; },
        [](const cmd::SetMaxVisibleLabels&) { return CommandRoute::Labels; },
        [](const cmd::AddCurvedLabel&) { return CommandRoute::Labels; },
        [](const cmd::AddCallout&) { return CommandRoute::Labels; },
        [](const cmd::RemoveCallout&) { return CommandRoute::Labels; },
        [](const cmd::SetLabelTypography&) { return CommandRoute::Labels; },
        [](const cmd::SetDeclutterAlgorithm&) { return CommandRoute::Labels; },
        [](const cmd::SetSceneReviewState&) { return CommandRoute::SceneReview; },
        [](const cmd::ApplySceneVariant&) { return CommandRoute::SceneReview; },
        [](const cmd::SetReviewLayerVisible&) { return CommandRoute::SceneReview; },
        [](const cmd::PickAt&) { return CommandRoute::PickingInPlace; },
        [](const cmd::PollPickEvents&) { return CommandRoute::PickingInPlace; },
        [](const cmd::UpdateLabels&) { return CommandRoute::PickingInPlace; },
        [](const cmd::SetLassoMode&) { return CommandRoute::PickingInPlace; },
        [](const cmd::GetLassoState&) { return CommandRoute::PickingInPlace; },
        [](const cmd::ClearSelection&) { return CommandRoute::PickingInPlace; },
        [](const cmd::SetOitEnabled&) { return CommandRoute::OitTaaInPlace; },
        [](const cmd::GetOitMode&) { return CommandRoute::OitTaaInPlace; },
        [](const cmd::SetTaaEnabled&) { return CommandRoute::OitTaaInPlace; },
        [](const cmd::GetTaaStatus&) { return CommandRoute::OitTaaInPlace; },
        [](const cmd::SetTaaParams&) { return CommandRoute::OitTaaInPlace; }
    }, command);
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
