// The GPU half of the absolute-coordinate jitter measurement: the records
// the jitter program reads, its pipelines (a measurement compute pipeline
// and the double-float render pipeline), and reading its results back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/double_float/host.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu::double_float {

inline constexpr const char* kJitterProgramPath = "src/shaders/double_float/dd_jitter.wgsl";
// The shader module's label, also the capture's and the timed pass's name.
inline constexpr const char* kJitterShaderLabel = "dirar.dd_jitter";
inline constexpr const char* kJitterComputeLabel = "dirar.dd_jitter.compute";
inline constexpr const char* kJitterRenderLabel = "dirar.dd_jitter.render";
inline constexpr const char* kJitterRawRenderLabel = "dirar.dd_jitter.raw_render";
// The render target is square, RGBA8 unorm.
inline constexpr std::uint32_t kJitterTargetSize = 64;
inline constexpr std::uint32_t kJitterWorkgroupSize = 256;

// One frame's camera as the program reads it (48 bytes): the double-float
// position, zero padding, and the binary32 words a raw pipeline would hold.
struct CameraPair {
    DDVec3 camera_dd;
    std::array<float, 2> padding{0.0f, 0.0f};
    std::array<float, 4> raw_f32{0.0f, 0.0f, 0.0f, 0.0f};  // x.hi, y.hi, z.hi, 0
};
static_assert(sizeof(CameraPair) == 48);

// The uniform block (80 bytes): a column-major matrix, then the counts.
struct JitterGlobals {
    std::array<float, 16> view_proj{};
    std::uint32_t frame_count = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t render_frame = 0;
};
static_assert(sizeof(JitterGlobals) == 80);

// One frame's measurement: the first vertex's screen y through both paths.
struct MeasurementPair {
    float dd_y = 0.0f;
    float raw_y = 0.0f;
};
static_assert(sizeof(MeasurementPair) == 8);

struct JitterPipelines {
    qv::gpu::BindGroupLayout layout;
    qv::gpu::ComputePipeline measure;
    qv::gpu::RenderPipeline render;  // the double-float vertex path
};

// The jitter program assembled for the variant, its layout (binding 0
// positions and 1 cameras, read-only storage for vertex and compute; 2 the
// measurements, read-write storage for compute; 3 the globals, uniform for
// vertex and compute) and its pipelines. The raw binary32 render pipeline
// is built too, so that its entry point is validated, and released. A label
// that carries a "validation_error" degradation fails the call, now or from
// an earlier build.
Result<JitterPipelines> create_pipelines(const qv::gpu::Device& device, TwoProdVariant variant);

// The first n measurement pairs of a MapRead buffer, after waiting for the
// device.
Result<std::vector<MeasurementPair>> read_measurements(const qv::gpu::Device& device, const qv::gpu::Buffer& buffer,
                                                       std::uint32_t n);

// SHA-256 (64 lower-case hex digits) of the 64 x 64 RGBA8 target's tight
// rows, top row first.
Result<std::string> hash_render(const qv::gpu::Device& device, const qv::gpu::Queue& queue,
                                const qv::gpu::Texture& target);

}  // namespace qv::gpu::double_float
