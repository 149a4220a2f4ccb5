#include "gpu/webgpu/format_probe.hpp"

#include "gpu/webgpu/sync.hpp"

namespace qv::gpu {

Result<bool> supports_sample_count(const Device& device, WGPUTextureFormat format, std::uint32_t samples) {
    const Api& a = loaded_api();
    WGPUTextureDescriptor desc = WGPU_TEXTURE_DESCRIPTOR_INIT;
    desc.usage = WGPUTextureUsage_RenderAttachment;
    desc.dimension = WGPUTextureDimension_2D;
    desc.size = {1, 1, 1};
    desc.format = format;
    desc.mipLevelCount = 1;
    desc.sampleCount = samples;
    ValidationScope scope(device);
    Texture probe(a.wgpuDeviceCreateTexture(device.get(), &desc));
    auto verdict = scope.close();
    if (probe) a.wgpuTextureDestroy(probe.get());
    if (!verdict) return unexpected(std::move(verdict).error());
    return !verdict->has_value();
}

Result<std::vector<std::uint32_t>> supported_sample_counts(const Device& device, WGPUTextureFormat format) {
    std::vector<std::uint32_t> counts;
    for (const std::uint32_t samples : {1u, 2u, 4u, 8u, 16u}) {
        auto ok = supports_sample_count(device, format, samples);
        if (!ok) return unexpected(std::move(ok).error());
        if (*ok) counts.push_back(samples);
    }
    return counts;
}

Result<std::string> library_version() {
    auto api = qv::gpu::api();
    if (!api) return unexpected(std::move(api).error());
    const std::uint32_t v = (*api)->wgpuGetVersion();
    return std::to_string((v >> 24) & 0xff) + "." + std::to_string((v >> 16) & 0xff) + "." +
           std::to_string((v >> 8) & 0xff) + "." + std::to_string(v & 0xff);
}

}  // namespace qv::gpu
