// The members of the raster and vector overlay and point-cloud commands, declared for the
// shared record decoder. A record's name is the request alternative's, as the
// array-form length texts show it. Optional members may be left off the end
// of the array form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/commands/config_records.hpp"
#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/ipc_records/record_decoding.hpp"
#include "viewer/ipc_records/vector_vertices.hpp"

namespace qv::viewer::ipc::protocol::requests {

#define QV_WIRE_DECLARE
#include "viewer/ipc/protocol/overlay_requests.inc"

}  // namespace qv::viewer::ipc::protocol::requests
