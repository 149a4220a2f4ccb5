// The adjoint shade pass replays the forward estimator's own random
// stream: on a ridged terrain with shadows, sky light and jittered samples,
// a frame's radiance is linear in the albedo and in the sun intensity, so
// the change of the adjoint-weighted forward image between two renders
// equals the shade pass's gradient applied to the change; the turbidity
// gradient matches central differences of the forward image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "inverse_gpu.hpp"

namespace qv::path_tracing::inverse {
namespace {

using testing::InverseRig;
using testing::inverse_device;
using testing::inverse_queue;
using testing::make_rig;
using testing::shared_pipelines;

constexpr std::uint32_t kSide = 12;
constexpr std::uint32_t kDem = 8;

// An oblique view of a ridged 8 x 8 DEM under a low sun and sky light.
InverseSolveDesc ridge_desc() {
    InverseSolveDesc d;
    d.width = d.height = kSide;
    d.target_rgba.assign(4 * kSide * kSide, 0);
    d.dem_w = d.dem_h = kDem;
    for (std::uint32_t z = 0; z < kDem; ++z)
        for (std::uint32_t x = 0; x < kDem; ++x)
            d.heights.push_back(1.6f * std::sin(0.9f * static_cast<float>(x)) * std::cos(0.7f * static_cast<float>(z)));
    for (std::uint32_t t = 0; t < kDem * kDem; ++t)
        for (std::uint32_t c = 0; c < 3; ++c) d.albedo.push_back(0.2f + 0.05f * static_cast<float>((t * 7 + c * 3) % 11));
    d.camera.origin = {1.0f, 6.0f, 7.0f};
    d.camera.look_at = {0.0f, 0.0f, 0.0f};
    d.camera.fov_y = 55.0f;
    d.sun_dir = {0.6f, 0.45f, -0.3f};
    d.sun_color = {1.0f, 0.9f, 0.7f};
    d.sun_intensity = 2.0f;
    d.turbidity = 2.5f;
    d.env_intensity = 0.6f;
    d.spp = 2;
    d.frames = 1;
    d.tile_size = 8;
    return d;
}

void dispatch_main(const InversePipelines& pipelines, const InverseRig& rig, InversePipeline which) {
    gpu::ValidationScope scope(inverse_device());
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(inverse_device(), "inverse replay test");
    {
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "inverse replay test pass");
        pass.set_pipeline(pipelines.pipeline(which));
        const auto& g = rig.scene.groups();
        pass.set_bind_group(0, g.g0[0]);
        pass.set_bind_group(1, g.g1);
        pass.set_bind_group(2, g.g2);
        pass.set_bind_group(3, g.g3);
        pass.dispatch((kSide + 7) / 8, (kSide + 7) / 8, 1);
    }
    auto commands = gpu::finish_commands(inverse_device(), encoder);
    ASSERT_TRUE(commands.ok());
    gpu::submit(inverse_queue(), {&*commands});
    auto verdict = scope.close();
    ASSERT_TRUE(verdict.ok());
    EXPECT_EQ(*verdict, std::nullopt);
}

// Pixel p's adjoint: varied, so that no symmetry hides a wrong pixel.
std::array<float, 3> adjoint_of(std::size_t p) {
    return {0.3f + 0.01f * static_cast<float>(p % 17), 0.5f - 0.004f * static_cast<float>(p % 23),
            0.2f + 0.02f * static_cast<float>(p % 5)};
}

// The adjoint-weighted forward frame: sum over pixels of adj . radiance.
double weighted_frame(const InversePipelines& pipelines, const InverseSolveDesc& d) {
    std::optional<InverseRig> rig = make_rig(d);
    EXPECT_TRUE(rig);
    if (!rig) return NAN;
    dispatch_main(pipelines, *rig, InversePipeline::Terrain);
    const std::uint64_t p = rig->scene.pixel_count();
    auto bytes = read_buffer(inverse_device(), inverse_queue(), rig->scene.accum_buffer(), 16 * p);
    EXPECT_TRUE(bytes.ok());
    double total = 0;
    for (std::size_t i = 0; i < p; ++i) {
        float lanes[4];
        std::memcpy(lanes, bytes->data() + 16 * i, 16);
        const std::array<float, 3> a = adjoint_of(i);
        for (int c = 0; c < 3; ++c) total += double{a[c]} * lanes[c] / lanes[3];
    }
    return total;
}

struct Gradients {
    std::vector<float> scalars;
    std::vector<float> albedo;  // four words a texel
    std::uint32_t hits_sampled = 0;
};

Gradients shade(const InversePipelines& pipelines, const InverseSolveDesc& d) {
    Gradients out;
    std::optional<InverseRig> rig = make_rig(d);
    EXPECT_TRUE(rig);
    if (!rig) return out;
    const std::uint64_t p = rig->scene.pixel_count();
    std::vector<std::array<float, 4>> v4(2 * p);
    for (std::size_t i = 0; i < p; ++i) {
        const std::array<float, 3> a = adjoint_of(i);
        v4[i] = {a[0], a[1], a[2], 0.0f};
        v4[p + i] = {1.0f, 3.0f, 0.0f, 0.0f};  // frame 0: no reservoir reused
    }
    gpu::write_buffer(inverse_queue(), rig->buffers.v4_buf.buffer(), 0,
                      gpu::bytes_of(std::span<const std::array<float, 4>>(v4)));
    gpu::write_buffer(inverse_queue(), rig->buffers.u32_buf.buffer(), 0,
                      gpu::bytes_of(std::span<const float>(std::vector<float>(8 + p + 4 * rig->buffers.texel_count))));
    dispatch_main(pipelines, *rig, InversePipeline::Shade);
    auto bytes = read_buffer(inverse_device(), inverse_queue(), rig->buffers.u32_buf,
                             4 * (8 + p + 4 * rig->buffers.texel_count));
    EXPECT_TRUE(bytes.ok());
    std::vector<float> words(bytes->size() / 4);
    std::memcpy(words.data(), bytes->data(), bytes->size());
    out.scalars.assign(words.begin(), words.begin() + 8);
    out.albedo.assign(words.begin() + 8 + static_cast<std::ptrdiff_t>(p), words.end());
    return out;
}

class InverseReplay : public ::testing::Test {
protected:
    void SetUp() override {
        pipelines_ = shared_pipelines();
        ASSERT_NE(pipelines_, nullptr);
    }
    const InversePipelines* pipelines_ = nullptr;
};

TEST_F(InverseReplay, TheAlbedoGradientIsTheChangeOfTheForwardFrameUnderAnAlbedoChange) {
    const InverseSolveDesc base = ridge_desc();
    const Gradients g = shade(*pipelines_, base);
    ASSERT_EQ(g.albedo.size(), 4u * kDem * kDem);
    InverseSolveDesc changed = base;
    double predicted = 0;
    double touched = 0;
    for (std::size_t t = 0; t < kDem * kDem; ++t) {
        for (std::size_t c = 0; c < 3; ++c) {
            const float delta = 0.01f * static_cast<float>(static_cast<int>((t * 5 + c * 7) % 9) - 4);
            changed.albedo[3 * t + c] += delta;
            predicted += double{g.albedo[4 * t + c]} * (base.albedo[3 * t + c] + delta - base.albedo[3 * t + c]);
            touched += std::abs(g.albedo[4 * t + c]);
        }
        EXPECT_EQ(g.albedo[4 * t + 3], 0.0f) << t;
    }
    ASSERT_GT(touched, 1.0);  // the view reads many texels
    const double measured = weighted_frame(*pipelines_, changed) - weighted_frame(*pipelines_, base);
    EXPECT_NEAR(measured, predicted, 1e-5 * touched) << measured << " vs " << predicted;
    EXPECT_EQ(g.scalars[kGradNonFinite], 0.0f);
}

TEST_F(InverseReplay, TheIntensityGradientIsTheChangeOfTheForwardFrameUnderAnIntensityChange) {
    const InverseSolveDesc base = ridge_desc();
    const Gradients g = shade(*pipelines_, base);
    ASSERT_EQ(g.scalars.size(), 8u);
    ASSERT_GT(std::abs(g.scalars[kGradIntensity]), 1.0f);
    InverseSolveDesc brighter = base;
    brighter.sun_intensity = 2.5f;
    const double measured = weighted_frame(*pipelines_, brighter) - weighted_frame(*pipelines_, base);
    const double predicted = 0.5 * g.scalars[kGradIntensity];
    EXPECT_NEAR(measured, predicted, 1e-4 * std::abs(predicted));
}

TEST_F(InverseReplay, TheTurbidityGradientMatchesCentralDifferencesOfTheForwardFrame) {
    const InverseSolveDesc base = ridge_desc();
    const Gradients g = shade(*pipelines_, base);
    ASSERT_EQ(g.scalars.size(), 8u);
    const float h = 0.01f;
    InverseSolveDesc up = base;
    up.turbidity += h;
    InverseSolveDesc down = base;
    down.turbidity -= h;
    const double measured =
        (weighted_frame(*pipelines_, up) - weighted_frame(*pipelines_, down)) / static_cast<double>(up.turbidity - down.turbidity);
    ASSERT_GT(std::abs(measured), 0.1);
    EXPECT_NEAR(g.scalars[kGradTurbidity], measured, 2e-3 * std::abs(measured));
}

}  // namespace
}  // namespace qv::path_tracing::inverse
