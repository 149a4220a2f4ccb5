// One decoded remote request: the command's index in the command table and
// its members. Commands whose member records are not declared yet keep the
// members as buffered JSON (object or array), untouched, for a later decoder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/core/result.hpp"
#include "foundation/json/json_value.hpp"
#include "viewer/ipc/protocol/overlay_requests.hpp"
#include "viewer/ipc/protocol/scene_review_requests.hpp"
#include "viewer/ipc/protocol/terrain_requests.hpp"

namespace qv::viewer::ipc {

namespace requests {

// A command that carries nothing.
struct NoMembers {};

// The members as read, for a command without a declared member record.
struct BufferedMembers {
    json::Value members;
};

}  // namespace requests

struct IpcRequest {
    std::size_t command = 0;
    std::variant<requests::NoMembers,
                 requests::BufferedMembers,
                 requests::LoadOverlay,
                 requests::RemoveOverlay,
                 requests::SetOverlayVisible,
                 requests::SetOverlayOpacity,
                 requests::SetGlobalOverlayOpacity,
                 requests::SetOverlaysEnabled,
                 requests::SetOverlaySolid,
                 requests::SetOverlayPreserveColors,
                 requests::RemoveVectorOverlay,
                 requests::SetVectorOverlayVisible,
                 requests::SetVectorOverlayOpacity,
                 requests::SetVectorOverlaysEnabled,
                 requests::SetGlobalVectorOverlayOpacity,
                 requests::LoadTerrain,
                 requests::SetTerrainCamera,
                 requests::SetTerrainSun,
                 requests::SetTerrain,
                 requests::SetTerrainScatter,
                 requests::SetOitEnabled,
                 requests::SetTaaEnabled,
                 requests::SetTaaParams,
                 requests::ApplySceneVariant,
                 requests::SetReviewLayerVisible>
        members;
};

// Decodes one request text (surrounding whitespace already removed): the
// envelope, then the command's members, then the check that only whitespace
// follows. The failure is the text the client is answered with.
Result<IpcRequest, std::string> decode_ipc_request(std::string_view text);

// Whether the command's members are decoded into a record (or it has none),
// rather than left buffered.
bool members_are_decoded(std::size_t command);

}  // namespace qv::viewer::ipc
