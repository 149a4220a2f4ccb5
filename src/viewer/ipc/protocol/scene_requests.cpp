#include "viewer/ipc/protocol/scene_requests.hpp"

namespace qv::viewer::ipc::protocol::requests {

#define QV_WIRE_TABLES
#include "viewer/ipc/protocol/scene_requests.inc"

}  // namespace qv::viewer::ipc::protocol::requests
