/*
 * Turns the options into one wgpuCreateInstance call. The library table is fetched first, so a
 * load failure returns before the environment defaults are set; these in turn come before the
 * native call. A failed load, an empty backend set and a null instance each come back as an error
 * value.
 */
#include "gpu/webgpu/instance.hpp"

#include "gpu/webgpu/headless_device_selection.hpp"
#include "gpu/webgpu/native_enums.hpp"

namespace qv::gpu {

Result<Instance> create_instance(const InstanceOptions& options) {
    auto table = api();
    QV_TRY(table);
    if (options.backends.empty())
        return unexpected(Error::device("cannot create a WebGPU instance: the backend set " +
                                              options.backends.debug_text() + " is empty"));
    if (options.backends.contains(Backend::Gl)) set_environment_default("EGL_PLATFORM", "surfaceless");
    if (options.backends.contains(Backend::Vulkan)) quiet_headless_device_selection();

    WGPUInstanceExtras extras{};
    extras.chain.sType = static_cast<WGPUSType>(WGPUSType_InstanceExtras);
    extras.backends = to_native_backends(options.backends);
    extras.flags = WGPUInstanceFlag_Empty;
    if (options.flags.validation) extras.flags |= WGPUInstanceFlag_Validation;
    if (options.flags.debug) extras.flags |= WGPUInstanceFlag_Debug;

    WGPUInstanceDescriptor descriptor = WGPU_INSTANCE_DESCRIPTOR_INIT;
    // The descriptor just points at extras, so extras has to stay alive until wgpuCreateInstance
    // returns; without this link the backends and flags would not reach the library.
    descriptor.nextInChain = &extras.chain;
    WGPUInstance raw = (*table)->wgpuCreateInstance(&descriptor);
    if (raw == nullptr)
        return unexpected(Error::device("wgpu-native could not create an instance for " +
                                              options.backends.debug_text()));
    return Instance(raw);
}

}  // namespace qv::gpu
