#include "gpu/webgpu/samplers.hpp"

#include "gpu/webgpu/checked.hpp"
#include "gpu/webgpu/wgpu_strings.hpp"

namespace qv::gpu {

SamplerSpec clamped_sampler(std::string label, WGPUFilterMode filter) {
    return sampler_with(std::move(label), filter, WGPUAddressMode_ClampToEdge);
}

SamplerSpec sampler_with(std::string label, WGPUFilterMode filter, WGPUAddressMode address) {
    SamplerSpec spec;
    spec.label = std::move(label);
    spec.address_u = spec.address_v = spec.address_w = address;
    spec.mag_filter = spec.min_filter = filter;
    spec.mipmap_filter = filter == WGPUFilterMode_Linear ? WGPUMipmapFilterMode_Linear : WGPUMipmapFilterMode_Nearest;
    return spec;
}

Result<Sampler> create_sampler(const Device& device, const SamplerSpec& spec) {
    const auto refuse = [&](const std::string& reason) {
        return unexpected(Error::invalid_argument(object_name("sampler", spec.label) + " " + reason));
    };
    if (!(spec.lod_min >= 0.0f) || !(spec.lod_max >= spec.lod_min))
        return refuse("needs 0 <= lod_min <= lod_max, got " + std::to_string(spec.lod_min) + " and " +
                      std::to_string(spec.lod_max));
    if (spec.max_anisotropy == 0) return refuse("needs an anisotropy of at least 1");
    if (spec.max_anisotropy > 1 &&
        (spec.mag_filter != WGPUFilterMode_Linear || spec.min_filter != WGPUFilterMode_Linear ||
         spec.mipmap_filter != WGPUMipmapFilterMode_Linear))
        return refuse("filters anisotropically, which needs linear filtering everywhere");

    WGPUSamplerDescriptor descriptor = WGPU_SAMPLER_DESCRIPTOR_INIT;
    descriptor.label = to_wgpu_label(spec.label);
    descriptor.addressModeU = spec.address_u;
    descriptor.addressModeV = spec.address_v;
    descriptor.addressModeW = spec.address_w;
    descriptor.magFilter = spec.mag_filter;
    descriptor.minFilter = spec.min_filter;
    descriptor.mipmapFilter = spec.mipmap_filter;
    descriptor.lodMinClamp = spec.lod_min;
    descriptor.lodMaxClamp = spec.lod_max;
    descriptor.compare = spec.compare;
    descriptor.maxAnisotropy = spec.max_anisotropy;
    return create_checked(device, "sampler", spec.label, [&] {
        return Sampler(loaded_api().wgpuDeviceCreateSampler(device.get(), &descriptor));
    });
}

}  // namespace qv::gpu
