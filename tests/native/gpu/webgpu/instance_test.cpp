// Instances and adapter requests, before any device exists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/instance.hpp"

namespace qv::gpu {
namespace {

// Checks how instances are created from a set of backends and how adapters are then looked up on
// them. The adapter tests go from create_instance to request_adapter or enumerate_adapters, and
// where an adapter turns up, on to adapter_info for its backend or device type. Two tests also
// read and write environment variables, which the whole process shares, so each puts the variable
// in a known state before it acts. A machine without a fitting driver skips the remaining checks
// instead of failing them.
std::string egl_platform() {
    const char* value = std::getenv("EGL_PLATFORM");
    return value ? value : "<unset>";
}

TEST(InstanceTest, OnlyAnInstanceWithGlDefaultsEglToSurfaceless) {
    ::unsetenv("EGL_PLATFORM");
    // The variable is cleared first because a value inherited from the shell would fail the check
    // below whatever the instance did.
    auto vulkan = create_instance({BackendSet::of(Backend::Vulkan), {}});
    ASSERT_TRUE(vulkan.ok()) << vulkan.error().display();
    EXPECT_EQ(egl_platform(), "<unset>");

    // Gl is only one of two backends here: its presence in the set is enough to bring the default
    // in.
    auto gl = create_instance({BackendSet::of(Backend::Gl) | BackendSet::of(Backend::Vulkan), {}});
    ASSERT_TRUE(gl.ok()) << gl.error().display();
    EXPECT_EQ(egl_platform(), "surfaceless");
    // No display here: the GL adapter exists only thanks to that default.
    auto adapters = enumerate_adapters(*gl, BackendSet::of(Backend::Gl));
    ASSERT_TRUE(adapters.ok());
    if (adapters->empty()) GTEST_SKIP() << "no GL driver on this machine";
    auto info = adapter_info(adapters->front());
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->backend, Backend::Gl);
}

TEST(InstanceTest, EnvironmentDefaultNeverOverridesTheCaller) {
    LibraryLoader loader;
    constexpr const char* kName = "QUARVEX_GPU_TEST_SETTING";
    ::setenv(kName, "callers", 1);
    loader.set_environment_default(kName, "default");
    EXPECT_STREQ(std::getenv(kName), "callers");
    ::unsetenv(kName);
    loader.set_environment_default(kName, "default");
    EXPECT_STREQ(std::getenv(kName), "default");
    ::unsetenv(kName);
}

TEST(InstanceTest, EmptyBackendSetIsAnErrorValue) {
    auto instance = create_instance({BackendSet(), {}});
    ASSERT_FALSE(instance.ok());
    EXPECT_EQ(instance.error().kind(), ErrorKind::Device);
    EXPECT_NE(instance.error().message().find("Backends()"), std::string::npos) << instance.error().message();
}

TEST(InstanceTest, AdapterRequestWithoutAMatchIsEmptyNotAnError) {
    // Neither Metal nor DX12 exists on Linux.
    auto instance = create_instance({BackendSet::of(Backend::Metal) | BackendSet::of(Backend::Dx12), {}});
    ASSERT_TRUE(instance.ok()) << instance.error().display();
    // Two layers are checked: the result itself is ok, and the optional inside it is empty.
    auto adapter = request_adapter(*instance, {PowerPreference::HighPerformance, false});
    ASSERT_TRUE(adapter.ok()) << adapter.error().display();
    EXPECT_FALSE(adapter->has_value());
    // The query names more backends than the instance was created with, and still finds nothing.
    auto adapters = enumerate_adapters(*instance, BackendSet::all());
    ASSERT_TRUE(adapters.ok());
    EXPECT_TRUE(adapters->empty());
}

TEST(InstanceTest, FallbackRequestFindsTheSoftwareAdapter) {
    auto instance = create_instance({BackendSet::of(Backend::Vulkan), {}});
    ASSERT_TRUE(instance.ok()) << instance.error().display();
    auto adapter = request_adapter(*instance, {PowerPreference::LowPower, true});
    ASSERT_TRUE(adapter.ok()) << adapter.error().display();
    if (!adapter->has_value()) GTEST_SKIP() << "no Vulkan adapter on this machine";
    auto info = adapter_info(**adapter);
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->device_type, DeviceType::Cpu) << info->name;
}

TEST(InstanceTest, EnumeratingAnEmptySetFindsNothing) {
    auto instance = create_instance({BackendSet::of(Backend::Vulkan), {}});
    ASSERT_TRUE(instance.ok()) << instance.error().display();
    // An empty set is an error for create_instance, but here it is a valid question with an empty
    // answer.
    auto adapters = enumerate_adapters(*instance, BackendSet());
    ASSERT_TRUE(adapters.ok());
    EXPECT_TRUE(adapters->empty());
}

}  // namespace
}  // namespace qv::gpu
