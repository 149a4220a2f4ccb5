// Shared by the GPU shadow tests: a device per backend (gpu_fixture.hpp),
// filling depth arrays with chosen values, writing and reading half-float
// texture layers, and half-float rounding on the host.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "gpu/resources/tracked.hpp"
#include "support/gpu_fixture.hpp"
#include "foundation/util/half_float.hpp"

namespace qv::render::shadows::testing {

using foundation::util::float_to_half;
using foundation::util::half_to_float;
inline float round_to_half(float value) { return half_to_float(float_to_half(value)); }

class ShadowGpuTest : public gpu::testing::GpuTest {
protected:
    // A square 2D array texture through the tracked creator.
    gpu::resources::TrackedTexture make_array(std::uint32_t size, std::uint32_t layers, WGPUTextureFormat format,
                                         WGPUTextureUsage usage);
    // Renders the depths (layer by layer, rows from the top) into a
    // Depth32Float array made with RenderAttachment usage.
    void fill_depth(const gpu::resources::TrackedTexture& depth, const std::vector<float>& depths);
    // Writes RGBA texels (four floats each, layer by layer) as half floats.
    void write_rgba16f(const gpu::resources::TrackedTexture& texture, const std::vector<float>& rgba);
    // One layer of an RGBA16F texture made with CopySrc usage, as floats.
    std::vector<float> read_rgba16f_layer(const gpu::resources::TrackedTexture& texture, std::uint32_t layer);
    // A storage buffer's contents after the GPU is done with it.
    std::vector<std::uint8_t> read_buffer(const gpu::Buffer& buffer, std::uint64_t size);
    // A compute pipeline with an automatic layout.
    gpu::ComputePipeline make_compute_pipeline(const gpu::ShaderModule& module, std::string_view entry);
};

}  // namespace qv::render::shadows::testing
