// The members of the label commands (point, line and curved labels, callouts,
// the glyph atlas and the label manager's settings), declared for the shared
// record decoder under the request alternatives' names. Optional members stay
// unset: the label manager applies its own defaults, so only the curved
// label's centring has one (its command's).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/ipc_records/record_decoding.hpp"

namespace qv::viewer::ipc::protocol::requests {

#define QV_WIRE_DECLARE
#include "viewer/ipc/protocol/label_requests.inc"

}  // namespace qv::viewer::ipc::protocol::requests
