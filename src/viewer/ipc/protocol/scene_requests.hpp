// The members of the object-scene, camera, lighting, snapshot, bundle and
// picking commands, declared for the shared record decoder under the request
// alternatives' names. A defaulted member's default is its command's
// (command_list.inc); values are taken as sent (the viewer checks dates,
// poses and sizes when it applies them).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/ipc_records/record_decoding.hpp"

namespace qv::viewer::ipc::protocol::requests {

#define QV_WIRE_DECLARE
#include "viewer/ipc/protocol/scene_requests.inc"

}  // namespace qv::viewer::ipc::protocol::requests
