// The members of the terrain and transparency commands, declared for the
// shared record decoder under the request alternatives' names. Defaults are
// the commands' (command_list.inc); every member but a required one may be left off
// the end of the array form.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/ipc_records/pbr_records.hpp"
#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/ipc_records/record_decoding.hpp"
#include "viewer/ipc_records/scatter_records.hpp"
#include "viewer/ipc_records/terrain_surface_records.hpp"
#include "viewer/ipc_records/volumetrics_records.hpp"

namespace qv::viewer::ipc::protocol::requests {

#define QV_WIRE_DECLARE
#include "viewer/ipc/protocol/terrain_requests.inc"

}  // namespace qv::viewer::ipc::protocol::requests
