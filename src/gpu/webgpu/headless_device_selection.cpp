/*
 * Reads seven environment variables into a struct, then decides from that struct alone whether to
 * set NODEVICE_SELECT. The predicates touch no process state, so hand-built values work as well as
 * the real ones. Only the last function writes, through the loader's locked setter.
 */
#include "gpu/webgpu/headless_device_selection.hpp"

#include <cstdlib>

#include "gpu/webgpu/library.hpp"

namespace qv::gpu {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool absolute(const std::optional<std::string>& path) { return path && !path->empty() && path->front() == '/'; }

}  // namespace

DeviceSelectionEnvironment DeviceSelectionEnvironment::of_process() {
    DeviceSelectionEnvironment env;
    env.nodevice_select = variable("NODEVICE_SELECT");
    env.device_select = variable("MESA_VK_DEVICE_SELECT");
    env.force_default = variable("MESA_VK_DEVICE_SELECT_FORCE_DEFAULT_DEVICE");
    env.dri_prime = variable("DRI_PRIME");
    env.wayland_socket = variable("WAYLAND_SOCKET");
    env.wayland_display = variable("WAYLAND_DISPLAY");
    env.xdg_runtime_dir = variable("XDG_RUNTIME_DIR");
    return env;
}

bool wayland_lookup_complains(const DeviceSelectionEnvironment& env) {
    if (env.wayland_socket) return false;                 // an inherited connection, no lookup
    if (absolute(env.wayland_display)) return false;      // a socket path needs no runtime folder
    // An empty or relative folder counts as missing: "run/user" gives true here, "/run/user/1000"
    // gives false.
    return !absolute(env.xdg_runtime_dir);
}

bool switch_off_device_selection(const DeviceSelectionEnvironment& env) {
    // Presence decides, not content: DRI_PRIME set to an empty string still counts as steering and
    // leaves NODEVICE_SELECT unset.
    const bool layer_steered = env.nodevice_select || env.device_select || env.force_default || env.dri_prime;
    return !layer_steered && wayland_lookup_complains(env);
}

void quiet_headless_device_selection() {
    if (switch_off_device_selection(DeviceSelectionEnvironment::of_process()))
        set_environment_default("NODEVICE_SELECT", "1");
}

}  // namespace qv::gpu
