// One decoded remote request: the command's index in the command table and
// its members, decoded into the command's record (or nothing, for a command
// without members). The alternatives follow the table's order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/core/result.hpp"
#include "viewer/ipc/protocol/label_requests.hpp"
#include "viewer/ipc/protocol/overlay_requests.hpp"
#include "viewer/ipc/protocol/scene_requests.hpp"
#include "viewer/ipc/protocol/scene_review_requests.hpp"
#include "viewer/ipc/protocol/terrain_requests.hpp"

namespace qv::viewer::ipc {

namespace requests {

// A command that carries nothing.
struct NoMembers {};

}  // namespace requests

struct IpcRequest {
    std::size_t command = 0;
    std::variant<requests::NoMembers,
                 requests::LoadObj,
                 requests::LoadGltf,
                 requests::SetTransform,
                 requests::CamLookat,
                 requests::SetFov,
                 requests::LitSun,
                 requests::SetObservation,
                 requests::LitIbl,
                 requests::SetZScale,
                 requests::Snapshot,
                 requests::SaveBundle,
                 requests::LoadBundle,
                 requests::LoadTerrain,
                 requests::SetTerrainCamera,
                 requests::SetTerrainSun,
                 requests::SetTerrain,
                 requests::SetTerrainScatter,
                 requests::SetTerrainPbr,
                 requests::LoadOverlay,
                 requests::RemoveOverlay,
                 requests::SetOverlayVisible,
                 requests::SetOverlayOpacity,
                 requests::SetGlobalOverlayOpacity,
                 requests::SetOverlaysEnabled,
                 requests::SetOverlaySolid,
                 requests::SetOverlayPreserveColors,
                 requests::AddVectorOverlay,
                 requests::RemoveVectorOverlay,
                 requests::SetVectorOverlayVisible,
                 requests::SetVectorOverlayOpacity,
                 requests::SetVectorOverlaysEnabled,
                 requests::SetGlobalVectorOverlayOpacity,
                 requests::LoadPointCloud,
                 requests::SetPointCloudParams,
                 requests::AddLabel,
                 requests::AddLineLabel,
                 requests::RemoveLabel,
                 requests::SetLabelsEnabled,
                 requests::LoadLabelAtlas,
                 requests::SetLabelZoom,
                 requests::SetMaxVisibleLabels,
                 requests::AddCurvedLabel,
                 requests::AddCallout,
                 requests::RemoveCallout,
                 requests::SetLabelTypography,
                 requests::SetDeclutterAlgorithm,
                 requests::PickAt,
                 requests::SetLassoMode,
                 requests::SetSceneReviewState,
                 requests::ApplySceneVariant,
                 requests::SetReviewLayerVisible,
                 requests::SetOitEnabled,
                 requests::SetTaaEnabled,
                 requests::SetTaaParams>
        members;
};

// Decodes one request text (surrounding whitespace already removed): the
// envelope, then the command's members, then the check that only whitespace
// follows. The failure is the text the client is answered with.
Result<IpcRequest, std::string> decode_ipc_request(std::string_view text);

}  // namespace qv::viewer::ipc
