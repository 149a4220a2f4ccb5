#include "viewer/ipc/protocol/request_checks.hpp"

namespace qv::viewer::ipc::protocol {

std::optional<std::string> check_terrain_sun_source(const std::optional<std::string>& source) {
    if (source && *source != "solar_time" && *source != "manual_angles")
        return std::string("terrain sun source must be 'manual_angles' or 'solar_time'");
    return std::nullopt;
}

}  // namespace qv::viewer::ipc::protocol
