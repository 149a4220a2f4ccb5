// The members of the scene-review commands: the whole state a peer installs,
// and the variant or layer a peer names, declared for the shared record
// decoder under the alternatives' names.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "viewer/ipc_records/record_decoding.hpp"
#include "viewer/ipc_records/scene_review_state_records.hpp"

namespace qv::viewer::ipc::protocol::requests {

#define QV_WIRE_DECLARE
#include "viewer/ipc/protocol/scene_review_requests.inc"

}  // namespace qv::viewer::ipc::protocol::requests
