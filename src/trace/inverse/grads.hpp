// The inverse kernels' per-evaluation state: "inv-v4" (vec4 f32 elements:
// per-pixel adjoints, K reservoir snapshot slots, the replicate-mean image),
// "inv-u32" (eight scalar gradient slots, per-pixel losses, four words per
// albedo texel, all f32 bit patterns summed by compare-exchange) and the
// observed image "inv-target"; and the host-side readbacks and reshaping
// of their results.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::trace::inverse {

class InverseSceneGpu;

// Scalar slots of "inv-u32", in the order the kernels and the host share.
enum InverseGradSlot : std::uint32_t {
    kGradSunX = 0, kGradSunY = 1, kGradSunZ = 2, kGradIntensity = 3, kGradTurbidity = 4, kGradEdgeMass = 5,
    kGradNonFinite = 6, kGradSpare7 = 7
};
inline constexpr std::uint64_t kScalarBlockBytes = 32;

// max(16, P * (K + 2) * 16) and max(4, 16 T + 4 P + 32); nullopt when a
// size does not fit 64 bits.
std::optional<std::uint64_t> inverse_v4_bytes(std::uint64_t pixels, std::uint32_t slots) noexcept;
std::optional<std::uint64_t> inverse_u32_bytes(std::uint64_t pixels, std::uint64_t texels) noexcept;

struct InverseBuffers {
    gpu::resources::TrackedBuffer v4_buf;      // "inv-v4"
    gpu::resources::TrackedBuffer u32_buf;     // "inv-u32"
    gpu::resources::TrackedTexture target_tex; // "inv-target", RGBA8 unorm
    std::uint64_t pixel_count = 0;        // P
    std::uint64_t texel_count = 0;        // T
    std::uint32_t whist_slots = 0;        // K

    // `target_rgba` holds 4 * width * height bytes; `slots` 0 counts as 1,
    // as the kernels count it. A creation the budget
    // or the device refuses is returned as it came, with nothing kept.
    static Result<InverseBuffers> create(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t dem_w, std::uint32_t dem_h,
                                         std::uint32_t slots, std::span<const std::uint8_t> target_rgba);
};

// The first `byte_count` bytes of a buffer through a staging buffer
// "inv-readback" of max(4, byte_count) bytes (host-visible while it lives).
// A count that is not a multiple of 4 or reaches past the buffer is a Render
// error; a failed mapping Readback "inverse readback map failed: ...".
Result<std::vector<std::uint8_t>> read_buffer(const gpu::Device& device, const gpu::Queue& queue,
                                              const gpu::resources::TrackedBuffer& buffer, std::uint64_t byte_count);

// The eight f32 of the scalar block (little-endian bit patterns).
std::array<float, 8> decode_scalars(std::span<const std::uint8_t> block);

// One linear value as a display byte: negatives and NaN 0, above 1 255,
// else v * 255 + 0.5 truncated.
std::uint8_t beauty_byte(float value) noexcept;
// The padded row of a W-pixel rgba16float row copy: 8 W up to 256.
std::uint64_t beauty_row_pitch(std::uint32_t width) noexcept;
// Tight rgba16float rows as RGBA8 bytes, every channel through beauty_byte.
std::vector<std::uint8_t> beauty_bytes_from_halves(std::span<const std::uint8_t> halves);

struct InverseBeauty {
    std::vector<std::uint8_t> rgba;  // 4 * W * H
    std::array<float, 3> mean_rgb{};
};
// "inv-out" as RGBA8 and the mean per-frame radiance of "inv-accum".
Result<InverseBeauty> read_beauty(const gpu::Device& device, const gpu::Queue& queue, const InverseSceneGpu& scene);

// Where output cell `index` of `dst` reads a source axis of `src` cells:
// its position f, the two cells and the weight of the second.
struct UpsampleTap {
    float f = 0.0f;
    std::uint32_t i0 = 0;
    std::uint32_t i1 = 0;
    float w = 0.0f;
};
UpsampleTap upsample_tap(std::uint32_t index, std::uint32_t src, std::uint32_t dst) noexcept;

// Bilinear resampling of a 3-channel grid, texel centres at half-integer
// positions and edge texels repeated.
std::vector<float> upsample3(std::span<const float> source, std::uint32_t src_w, std::uint32_t src_h,
                             std::uint32_t dst_w, std::uint32_t dst_h);

}  // namespace qv::trace::inverse
