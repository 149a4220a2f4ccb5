// The inverse loss kernel against a NumPy float32 implementation of the
// per-pixel loss (Reinhard, sRGB, the luminance term), and its adjoint
// against central finite differences of that loss in float64; the beauty
// readback's byte rule against NumPy's float16 widening for every half.
#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "trace/inverse/inverse_gpu.hpp"
#include "support/build_settings.hpp"

namespace qv::py {
namespace {

namespace pyb = pybind11;
namespace inv = trace::inverse;

// Appends the configured site directory to sys.path once, however many tests call this, then
// imports NumPy. An interpreter must already be running.
pyb::module_ inverse_numpy() {
    pyb::list path = pyb::module_::import("sys").attr("path");
    if (const std::string site = ::qv::testing::build_setting("QUARVEX_NUMPY_SITE"); !path.contains(site)) path.append(site);
    return pyb::module_::import("numpy");
}

// The oracle: the loss of linear radiance `lin` (P x 3) against the target
// bytes (P x 3) in the given precision, and its central differences.
constexpr const char* kLossOracle = R"(
import numpy as np

def srgb(x, dt):
    x = x.astype(dt)
    lo = dt(12.92) * x
    hi = dt(1.055) * np.power(np.maximum(x, dt(1e-8)), dt(1.0) / dt(2.4)) - dt(0.055)
    return np.where(x <= dt(0.0031308), lo, hi).astype(dt)

def pixel_loss(lin, target_bytes, exposure, weight, dt):
    lin = lin.astype(dt)
    e = dt(exposure)
    tm = (lin * e) / (dt(1.0) + lin * e)
    diff = srgb(tm, dt) - srgb(target_bytes.astype(dt) / dt(255.0), dt)
    lum = np.array([0.2126, 0.7152, 0.0722], dtype=dt)
    ld = diff @ lum
    return (np.sum(diff * diff, axis=1) / dt(3.0) + dt(weight) * ld * ld).astype(dt)

def loss32(lin, target_bytes, exposure, weight):
    return pixel_loss(lin, target_bytes, exposure, weight, np.float32)

def central_differences(lin, target_bytes, exposure, weight):
    lin = lin.astype(np.float64)
    grad = np.zeros_like(lin)
    for c in range(3):
        h = np.maximum(np.abs(lin[:, c]), 1e-3) * 1e-5
        up = lin.copy(); up[:, c] += h
        down = lin.copy(); down[:, c] -= h
        grad[:, c] = (pixel_loss(up, target_bytes, exposure, weight, np.float64) -
                      pixel_loss(down, target_bytes, exposure, weight, np.float64)) / (2.0 * h)
    return grad
)";

// What one run feeds the kernel. A pixel's radiance is its rgb sum divided by its sample count, so
// the two have to change together.
struct LossScene {
    inv::InverseSolveDesc desc;
    std::vector<std::array<float, 4>> accum;  // rgb sums, sample count
};

// Sixteen pixels: radiance sums over up to 3 samples (some dim, some far
// past 1), one pixel with no samples, one black pixel on a black target.
// Every other channel's tone-mapped value lies at least 0.06 from its
// target, so that the comparison measures the kernel, not the rounding
// left after a cancellation.
LossScene loss_scene() {
    LossScene s;
    inv::InverseSolveDesc& d = s.desc;
    d = inv::testing::overhead_desc();
    d.width = d.height = 4;
    d.camera.exposure = 1.3f;
    d.target_rgba.resize(64);
    for (std::size_t p = 0; p < 16; ++p) {
        // The bytes wrap at 256 and so spread over the range: pixel 0 gets 57, 148, 239 and pixel
        // 1 gets 138, 229, 64.
        for (std::size_t c = 0; c < 3; ++c) d.target_rgba[4 * p + c] = static_cast<std::uint8_t>((81 * p + 91 * c + 57) % 256);
        d.target_rgba[4 * p + 3] = 255;
        const float count = static_cast<float>(1 + p % 3);
        // The sums are scaled by the count, so dividing gives back the bracketed value. Pixel 1
        // has count 2 and red 0.002 + 0.37 * 7 = 2.592, stored as 5.184.
        s.accum.push_back({count * (0.002f + 0.37f * static_cast<float>((p * 7) % 11)),
                           count * (0.05f + 0.11f * static_cast<float>((p * 5) % 13)),
                           count * (0.0005f + 0.8f * static_cast<float>((p * 3) % 4)), count});
    }
    s.accum[5] = {0.0f, 0.0f, 0.0f, 0.0f};  // no samples: radiance 0
    s.accum[9] = {0.0f, 0.0f, 0.0f, 2.0f};  // black ...
    for (std::size_t c = 0; c < 3; ++c) d.target_rgba[4 * 9 + c] = 0;  // ... on black
    return s;
}

// Both vectors stay empty when the run fails early; expect_matches_oracle checks the size before
// it indexes them.
struct LossReadback {
    std::vector<float> loss;                   // P values
    std::vector<std::array<float, 4>> adjoint;  // P vec4
};

// Uploads the scene, runs the loss pipeline once and reads both results back. The checks are
// EXPECT with an explicit return, because gtest's ASSERT macros only work in functions returning
// void.
LossReadback run_loss_kernel(const LossScene& s, bool from_mean_image) {
    LossReadback out;
    const inv::InversePipelines* pipelines = inv::testing::shared_pipelines();
    EXPECT_NE(pipelines, nullptr);
    if (pipelines == nullptr) return out;
    std::optional<inv::testing::InverseRig> rig = inv::testing::make_rig(s.desc);
    EXPECT_TRUE(rig);
    if (!rig) return out;
    const auto& device = inv::testing::inverse_device();
    const auto& queue = inv::testing::inverse_queue();
    const std::uint64_t p = rig->scene.pixel_count();
    if (from_mean_image) {
        // The replicate-mean slot holds the mean radiance; the accumulation
        // holds something else entirely.
        std::vector<std::array<float, 4>> mean;
        for (const auto& a : s.accum) {
            // The same floor as in expect_matches_oracle. Pixel 5 has count 0 and becomes 0 / 1e-8
            // = 0 instead of NaN.
            const float n = std::max(a[3], 1e-8f);
            mean.push_back({a[0] / n, a[1] / n, a[2] / n, 0.0f});
        }
        // A slot is one vec4 of 16 bytes per pixel, 256 bytes for 16 pixels, and ctrl[1] + 1 slots
        // come first. With ctrl[1] = 3 the mean would start at byte 1024.
        const std::uint64_t offset = 16 * p * (rig->scene.params().ctrl[1] + 1);
        gpu::write_buffer(queue, rig->buffers.v4_buf.buffer(), offset,
                          gpu::bytes_of(std::span<const std::array<float, 4>>(mean)));
        // The temporary vector lives until the end of this statement, so the span stays valid
        // during the call.
        gpu::write_buffer(queue, rig->scene.buffers().accum.buffer(), 0,
                          gpu::bytes_of(std::span<const std::array<float, 4>>(
                              std::vector<std::array<float, 4>>(p, {9.0f, 9.0f, 9.0f, 1.0f}))));
        // Starts from the scene's own parameters and adds one flag bit, since the whole block is
        // written back.
        inv::InvParams params = rig->scene.params();
        params.ctrl[0] |= inv::kInvFlagMeanLoss;
        gpu::write_value(queue, rig->scene.buffers().params_ubo.buffer(), params);
    } else {
        gpu::write_buffer(queue, rig->scene.buffers().accum.buffer(), 0,
                          gpu::bytes_of(std::span<const std::array<float, 4>>(s.accum)));
    }
    // Opened before the encoder is created and closed after the submit, so that recording,
    // finishing and submitting all fall inside it.
    gpu::ValidationScope scope(device);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "inverse loss oracle");
    {
        // The braces destroy the pass before finish_commands: WebGPU does not let an encoder
        // finish while a pass is still open.
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "inverse loss oracle pass");
        pass.set_pipeline(pipelines->pipeline(inv::InversePipeline::Loss));
        const auto& g = rig->scene.groups();
        pass.set_bind_group(0, g.g0[0]);
        pass.set_bind_group(1, g.g1);
        pass.set_bind_group(2, g.g2);
        pass.set_bind_group(3, g.g3);
        // This single workgroup has to cover the whole 4 x 4 image, as all 16 pixels are compared
        // afterwards. A larger scene may need more.
        pass.dispatch(1, 1, 1);
    }
    auto commands = gpu::finish_commands(device, encoder);
    EXPECT_TRUE(commands.ok());
    if (!commands.ok()) return out;
    gpu::submit(queue, {&*commands});
    auto verdict = scope.close();
    // Two conditions: the scope itself closed properly, and the optional inside holds no
    // validation error.
    EXPECT_TRUE(verdict.ok() && !verdict->has_value());
    // Eight 32-bit words come before the losses, so 16 pixels need 4 * (8 + 16) = 96 bytes and the
    // losses start at byte 32.
    auto words = inv::read_buffer(device, queue, rig->buffers.u32_buf, 4 * (8 + p));
    auto vectors = inv::read_buffer(device, queue, rig->buffers.v4_buf, 16 * p);
    EXPECT_TRUE(words.ok() && vectors.ok());
    if (!words.ok() || !vectors.ok()) return out;
    out.loss.resize(p);
    out.adjoint.resize(p);
    // The buffer is read as raw bytes; copying them keeps the float bit patterns, where a numeric
    // conversion would not.
    std::memcpy(out.loss.data(), words->data() + 32, 4 * p);
    std::memcpy(out.adjoint.data(), vectors->data(), 16 * p);
    return out;
}

// Recomputes the mean radiance from the scene's sums on the CPU, whichever buffer the kernel read,
// so both tests share the same expected values.
void expect_matches_oracle(const LossScene& s, const LossReadback& gpu_result) {
    ASSERT_EQ(gpu_result.loss.size(), 16u);
    // Must come before the exec below, whose own import of numpy relies on the path this call
    // extends.
    const pyb::module_ numpy = inverse_numpy();
    pyb::dict scope;
    // One dict serves as globals and locals, so the oracle's functions find np and each other when
    // called later.
    pyb::exec(kLossOracle, scope);
    std::vector<float> lin;
    std::vector<std::uint8_t> target;
    for (std::size_t p = 0; p < 16; ++p) {
        const float n = std::max(s.accum[p][3], 1e-8f);
        for (std::size_t c = 0; c < 3; ++c) {
            lin.push_back(s.accum[p][c] / n);
            target.push_back(s.desc.target_rgba[4 * p + c]);
        }
    }
    const pyb::array_t<float> lin_array({16, 3}, lin.data());
    const pyb::array_t<std::uint8_t> target_array({16, 3}, target.data());
    const float exposure = s.desc.camera.exposure;
    // The exposure and the weight widen exactly to Python floats, and np.float32 gives the same
    // bits back. The weight has to equal the one the kernel applies, or every coloured pixel
    // drifts.
    const auto expected = scope["loss32"](lin_array, target_array, exposure, 0.15f).cast<pyb::array_t<float>>();
    const auto grad = scope["central_differences"](lin_array, target_array, exposure, 0.15f).cast<pyb::array_t<double>>();
    // The losses are compared per pixel, but the adjoint is that of their mean over 16 pixels: a
    // slope of 0.8 is expected as 0.05.
    const double inv_pixels = 1.0 / 16.0;
    for (std::size_t p = 0; p < 16; ++p) {
        const float want = expected.at(p);
        // Purely relative, so an expected loss of 0 allows no deviation at all.
        EXPECT_NEAR(gpu_result.loss[p], want, 1e-6f * std::abs(want)) << p;
        for (std::size_t c = 0; c < 3; ++c) {
            const double want_adj = grad.at(p, c) * inv_pixels;
            // The absolute 1e-9 matters where the slope vanishes: on the black pixel the finite
            // difference can leave a tiny residue while the kernel must give exactly 0.
            EXPECT_NEAR(gpu_result.adjoint[p][c], want_adj, 1e-3 * std::abs(want_adj) + 1e-9) << p << " " << c;
        }
        // The fourth component carries no derivative, but it must still be written as zero.
        EXPECT_EQ(gpu_result.adjoint[p][3], 0.0f) << p;
    }
    // No samples: radiance 0, finite; black on black: exactly nothing.
    EXPECT_TRUE(std::isfinite(gpu_result.loss[5]));
    EXPECT_EQ(gpu_result.loss[9], 0.0f);
    EXPECT_EQ(gpu_result.adjoint[9], (std::array<float, 4>{}));
}

// With the flag clear, the kernel has to divide the accumulated sums by their counts itself.
TEST(InverseLossOracle, TheLossKernelMatchesTheNumpyLossAndItsFiniteDifferences) {
    const LossScene s = loss_scene();
    expect_matches_oracle(s, run_loss_kernel(s, false));
}

// A kernel that ignored the flag would see radiance 9 in every pixel and fail against the
// unchanged expected values.
TEST(InverseLossOracle, TheMeanLossFlagReadsTheReplicateMeanImage) {
    const LossScene s = loss_scene();
    expect_matches_oracle(s, run_loss_kernel(s, true));
}

TEST(InverseBeautyWidening, EveryHalfMapsToTheByteNumpysWideningGives) {
    const pyb::module_ numpy = inverse_numpy();
    pyb::dict scope;
    // Index and bit pattern coincide, so entry h is the answer for half h. NaN and negatives give
    // 0, values from 1 up give 255, and the rest round by adding 0.5 before truncation: 0.5
    // becomes 127.5 + 0.5 = 128.
    pyb::exec(R"(
import numpy as np
v = np.arange(65536).astype(np.uint16).view(np.float16).astype(np.float32)
with np.errstate(invalid='ignore'):
    clipped = np.where(np.isnan(v), v, np.where(v >= 0, v, np.float32(0)))
    b = np.minimum(clipped, np.float32(1)) * np.float32(255) + np.float32(0.5)
    b = np.nan_to_num(np.clip(b, 0, 255), nan=0.0)
expected = np.trunc(b).astype(np.uint8)
)",
              scope);
    const auto expected = scope["expected"].cast<pyb::array_t<std::uint8_t>>();
    ASSERT_EQ(expected.size(), 65536);
    std::vector<std::uint8_t> halves;
    halves.reserve(65536 * 2);
    for (std::uint32_t h = 0; h < 65536; ++h) {
        // Low byte first: the half 0x3c00, which is 1.0, goes in as 00 3c and must come out as
        // 255.
        halves.push_back(static_cast<std::uint8_t>(h & 0xff));
        halves.push_back(static_cast<std::uint8_t>(h >> 8));
    }
    // Four channels a pixel: alpha goes through the same rule.
    const std::vector<std::uint8_t> bytes = inv::beauty_bytes_from_halves(halves);
    // One byte per half, so the input counts as 16384 pixels of four channels.
    ASSERT_EQ(bytes.size(), 65536u);
    // Counts each mismatch but prints just the first five, so a broken rule does not flood the log
    // with thousands of lines.
    int mismatches = 0;
    for (std::uint32_t h = 0; h < 65536; ++h)
        if (bytes[h] != expected.at(h) && ++mismatches <= 5) ADD_FAILURE() << std::hex << h;
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace qv::py
