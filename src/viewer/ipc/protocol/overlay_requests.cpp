#include "viewer/ipc/protocol/overlay_requests.hpp"

namespace qv::viewer::ipc::protocol::requests {

#define QV_WIRE_TABLES
#include "viewer/ipc/protocol/overlay_requests.inc"

}  // namespace qv::viewer::ipc::protocol::requests
