#include "viewer/ipc/protocol/scene_review_requests.hpp"

#include <array>

namespace qv::viewer::ipc::protocol::requests {

#define QV_WIRE_TABLES
#include "viewer/ipc/protocol/scene_review_requests.inc"

}  // namespace qv::viewer::ipc::protocol::requests
