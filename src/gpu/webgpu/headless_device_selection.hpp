// Mesa's Vulkan drivers come with an implicit device-selection layer that,
// each time the adapters are listed, asks libwayland which GPU drives the
// Wayland display. Without a usable XDG_RUNTIME_DIR (a server, a container,
// a CI job) libwayland cannot even look and says so on standard error:
// "error: XDG_RUNTIME_DIR is invalid or not set in the environment.", twice
// per process. The engine renders off-screen and never opens a window, so
// in exactly that case it switches the layer off (NODEVICE_SELECT=1) before
// the Vulkan instance is made: the adapter is still chosen by the engine's
// own preference. A user who steers the layer (MESA_VK_DEVICE_SELECT,
// DRI_PRIME, ...) or sets NODEVICE_SELECT keeps it as asked, and a session
// with a runtime directory keeps the layer untouched.
#pragma once

#include <optional>
#include <string>

namespace qv::gpu {

// The environment variables that decide what the layer does.
struct DeviceSelectionEnvironment {
    std::optional<std::string> nodevice_select;     // NODEVICE_SELECT
    std::optional<std::string> device_select;       // MESA_VK_DEVICE_SELECT
    std::optional<std::string> force_default;       // MESA_VK_DEVICE_SELECT_FORCE_DEFAULT_DEVICE
    std::optional<std::string> dri_prime;           // DRI_PRIME
    std::optional<std::string> wayland_socket;      // WAYLAND_SOCKET
    std::optional<std::string> wayland_display;     // WAYLAND_DISPLAY
    std::optional<std::string> xdg_runtime_dir;     // XDG_RUNTIME_DIR

    static DeviceSelectionEnvironment of_process();
};

// Whether libwayland's display lookup would fail with its complaint: no
// inherited socket, no absolute display path and no absolute runtime folder.
bool wayland_lookup_complains(const DeviceSelectionEnvironment& env);

// Whether the layer is to be switched off: its lookup would complain and
// nobody asked anything of the layer.
bool switch_off_device_selection(const DeviceSelectionEnvironment& env);

// Sets NODEVICE_SELECT=1 for the process when switch_off_device_selection
// says so. Called before a Vulkan instance is created.
void quiet_headless_device_selection();

}  // namespace qv::gpu
