// Decoding a whole QVXZ container on the GPU, one compute workgroup per page,
// to heights bit-identical to the CPU decoder's. It exists to give evidence
// (codec identity and throughput), so it refuses software and CPU adapters:
// a software rasteriser proves neither. Tests run the same shader on one by
// setting kAllowSoftwareVariable, which production never sets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/limits.hpp"
#include "formats/height_codec/qvxz_error.hpp"

namespace qv::render::height_decode {

// The decoder reads the codec's records throughout.
using namespace qv::formats::height_codec;

// Test-only: when set (to any value) the decoder accepts software and CPU
// adapters, so that the test suites can compare the shader with the CPU
// decoder on a machine without a GPU. Not a setting for users.
inline constexpr const char* kAllowSoftwareVariable = "QUARVEX_TEST_QVXZ_GPU_ALLOW_SOFTWARE";

struct GpuDecodedDem {
    std::string adapter;
    std::vector<float> values;  // width × height, row-major
    double elapsed_seconds = 0.0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float epsilon = 0.0f;
    bool base_only = false;
};

// The refusal of a software or CPU adapter (none under the test switch).
std::optional<QvxzError> adapter_refusal(const qv::gpu::AdapterInfo& info, bool software_fallback);
// The refusal of a device without the storage buffers or workgroup memory
// the shader needs.
std::optional<QvxzError> limits_refusal(const qv::gpu::Limits& limits);

// Decodes on the given device, whatever its adapter; the limits are checked.
QvxzResult<GpuDecodedDem> decode_dem_on_device(const qv::gpu::Device& device, const qv::gpu::Queue& queue,
                                               std::string adapter_name, std::span<const std::uint8_t> bytes);

// Decodes on the process GPU context, refusing software adapters.
QvxzResult<GpuDecodedDem> decode_dem_gpu(std::span<const std::uint8_t> bytes);

}  // namespace qv::render::height_decode
