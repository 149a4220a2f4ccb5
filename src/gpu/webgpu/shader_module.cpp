#include "gpu/webgpu/shader_module.hpp"

#include <string>

#include "gpu/webgpu/object_cache.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/wgpu_strings.hpp"

namespace qv::gpu {

namespace {

Result<ShaderModule> compile_module(const Device& device, std::string_view label, std::string_view wgsl) {
    WGPUShaderSourceWGSL source = WGPU_SHADER_SOURCE_WGSL_INIT;
    source.code = to_wgpu(wgsl);
    WGPUShaderModuleDescriptor descriptor = WGPU_SHADER_MODULE_DESCRIPTOR_INIT;
    descriptor.nextInChain = &source.chain;
    descriptor.label = to_wgpu(label);

    ValidationScope scope(device);
    ShaderModule module(loaded_api().wgpuDeviceCreateShaderModule(device.get(), &descriptor));
    auto error = scope.close();
    if (!error)
        return unexpected(
            std::move(error).error().with_context("shader module '" + std::string(label) + "' was not made"));
    if (*error)
        return unexpected(Error::render("shader module '" + std::string(label) +
                                              "' does not compile: " + **error));
    if (!module)
        return unexpected(Error::render("shader module '" + std::string(label) +
                                              "' could not be created"));
    return module;
}

}  // namespace

Result<ShaderModule> create_shader_module(const Device& device, std::string_view label,
                                                std::string_view wgsl) {
    CacheKey key;
    key.text(label).text(wgsl);
    return find_or_create<ShaderModule>(device, std::move(key), [&] { return compile_module(device, label, wgsl); });
}

}  // namespace qv::gpu
