// A read-only summary of the process context's adapter, device limits and a
// few capability flags, for device reports.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/backend.hpp"

namespace qv::gpu::context {

struct DeviceCaps {
    std::string backend;      // e.g. "vulkan"
    std::string adapter_name;
    std::string device_name;  // the adapter's name again
    std::uint32_t max_texture_dimension_2d = 0;
    std::uint64_t max_buffer_size = 0;
    bool msaa_supported = false;
    std::uint32_t max_samples = 1;
    std::string device_type;  // e.g. "cpu"
    bool descriptor_indexing = false;
    std::uint32_t max_texture_array_layers = 0;
    std::uint32_t max_sampler_array_size = 0;
    bool vertex_shader_array_support = false;
    bool float32_filterable = false;

    static Result<DeviceCaps> from_current_device();
};

struct ArrayCapabilities {
    std::uint32_t max_texture_array_layers;
    std::uint32_t max_sampler_array_size;
    bool vertex_shader_array_support;
};

// What each backend allows for texture arrays, given the device's limit.
ArrayCapabilities array_capabilities(gpu::Backend backend, std::uint32_t device_array_layers);

// The largest of 8, 4 and 2 samples the format supports, else 1.
std::uint32_t max_samples_from(bool x8, bool x4, bool x2);

// Lower-cased display name ("Dx12" -> "dx12").
std::string lower_name(std::string_view display_name);

}  // namespace qv::gpu::context
