// Mesa's device-selection layer is switched off exactly when its Wayland
// lookup could only print a complaint and nobody steers the layer.
#include "gpu/webgpu/headless_device_selection.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/instance.hpp"

namespace qv::gpu {
namespace {

using Env = DeviceSelectionEnvironment;

Env headless() { return Env{}; }

Env with(Env env, std::optional<std::string> Env::*field, const char* value) {
    env.*field = value;
    return env;
}

TEST(HeadlessDeviceSelection, SwitchesTheLayerOffOnlyWhereItsLookupWouldComplain) {
    struct Case {
        const char* what;
        Env env;
        bool complains;
        bool switch_off;
    };
    const Case cases[] = {
        {"nothing set (a server, a container, CI)", headless(), true, true},
        {"a runtime folder", with(headless(), &Env::xdg_runtime_dir, "/run/user/1000"), false, false},
        {"an empty runtime folder", with(headless(), &Env::xdg_runtime_dir, ""), true, true},
        {"a relative runtime folder", with(headless(), &Env::xdg_runtime_dir, "run/user"), true, true},
        {"an inherited Wayland socket", with(headless(), &Env::wayland_socket, "3"), false, false},
        {"an absolute display path", with(headless(), &Env::wayland_display, "/tmp/wayland-1"), false, false},
        {"a display name still needs the folder", with(headless(), &Env::wayland_display, "wayland-1"), true, true},
        // a user who steers the layer keeps it
        {"NODEVICE_SELECT=0", with(headless(), &Env::nodevice_select, "0"), true, false},
        {"NODEVICE_SELECT=1", with(headless(), &Env::nodevice_select, "1"), true, false},
        {"MESA_VK_DEVICE_SELECT", with(headless(), &Env::device_select, "10de:1f82"), true, false},
        {"force default device", with(headless(), &Env::force_default, "1"), true, false},
        {"DRI_PRIME", with(headless(), &Env::dri_prime, "1"), true, false},
        {"DRI_PRIME empty is still a choice", with(headless(), &Env::dri_prime, ""), true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wayland_lookup_complains(c.env), c.complains) << c.what;
        EXPECT_EQ(switch_off_device_selection(c.env), c.switch_off) << c.what;
    }
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "<unset>";
}

// Process-wide environment: the variable stays set for the process.
TEST(HeadlessDeviceSelectionFreshProcess, AVulkanInstanceWithoutRuntimeFolderSetsNoDeviceSelect) {
    for (const char* name : {"NODEVICE_SELECT", "MESA_VK_DEVICE_SELECT", "MESA_VK_DEVICE_SELECT_FORCE_DEFAULT_DEVICE",
                             "DRI_PRIME", "WAYLAND_SOCKET", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
        ::unsetenv(name);
    auto gl_only = create_instance({BackendSet::of(Backend::Gl), {}});
    ASSERT_TRUE(gl_only.ok()) << gl_only.error().display();
    EXPECT_EQ(variable("NODEVICE_SELECT"), "<unset>") << "only a Vulkan instance meets the layer";

    auto vulkan = create_instance({BackendSet::of(Backend::Vulkan), {}});
    ASSERT_TRUE(vulkan.ok()) << vulkan.error().display();
    EXPECT_EQ(variable("NODEVICE_SELECT"), "1");
    auto adapters = enumerate_adapters(*vulkan, BackendSet::of(Backend::Vulkan));
    ASSERT_TRUE(adapters.ok()) << adapters.error().display();
    EXPECT_FALSE(adapters->empty()) << "the adapters are still listed without the layer";
}

TEST(HeadlessDeviceSelectionFreshProcess, ARuntimeFolderLeavesTheLayerAlone) {
    ::unsetenv("NODEVICE_SELECT");
    ::setenv("XDG_RUNTIME_DIR", "/tmp", 1);
    auto vulkan = create_instance({BackendSet::of(Backend::Vulkan), {}});
    ASSERT_TRUE(vulkan.ok()) << vulkan.error().display();
    EXPECT_EQ(variable("NODEVICE_SELECT"), "<unset>");
}

}  // namespace
}  // namespace qv::gpu
