// The adjoint shade pass replays the forward estimator's own random
// stream: on a ridged terrain with shadows, sky light and jittered samples,
// a frame's radiance is linear in the albedo and in the sun intensity, so
// the change of the adjoint-weighted forward image between two renders
// equals the shade pass's gradient applied to the change; the turbidity
// gradient matches central differences of the forward image. Over two
// frames the second shades with the first frame's channel draw and its
// reuse weight, which the shade pass reads from the weight snapshots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "inverse_gpu.hpp"

namespace qv::trace::inverse {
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

// One pass of a main-layout entry with frame `frame`'s block.
void encode_main(const gpu::CommandEncoder& encoder, const InversePipelines& pipelines, const InverseRig& rig,
                 InversePipeline which, std::uint32_t frame) {
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "inverse replay test pass");
    pass.set_pipeline(pipelines.pipeline(which));
    const auto& g = rig.scene.groups();
    pass.set_bind_group(0, g.g0[frame]);
    pass.set_bind_group(1, g.g1);
    pass.set_bind_group(2, g.g2);
    pass.set_bind_group(3, g.g3);
    if (which == InversePipeline::WeightSnapshot) {
        pass.dispatch(static_cast<std::uint32_t>((rig.scene.pixel_count() + 255) / 256), 1, 1);
    } else {
        pass.dispatch((kSide + 7) / 8, (kSide + 7) / 8, 1);
    }
}

void submit_checked(const gpu::CommandEncoder& encoder, gpu::ValidationScope& scope) {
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

struct Replayed {
    double weighted = NAN;       // sum over pixels of adj . mean radiance
    std::vector<float> scalars;  // the shade pass's slots
    std::vector<float> albedo;   // four words a texel
};

// The forward chain (each frame: the estimator, the weight snapshot, its
// fresh candidates kept as the next frame's reservoirs), the adjoint-
// weighted mean image, then one shade pass over the whole chain.
Replayed replay(const InversePipelines& pipelines, const InverseSolveDesc& d) {
    Replayed out;
    std::optional<InverseRig> rig = make_rig(d);
    EXPECT_TRUE(rig);
    if (!rig) return out;
    const std::uint32_t frames = rig->scene.frame_count();
    const std::uint64_t p = rig->scene.pixel_count();
    {
        gpu::ValidationScope scope(inverse_device());
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(inverse_device(), "inverse replay forward");
        for (std::uint32_t f = 0; f < frames; ++f) {
            encode_main(encoder, pipelines, *rig, InversePipeline::Terrain, f);
            encode_main(encoder, pipelines, *rig, InversePipeline::WeightSnapshot, f);
            gpu::copy_buffer_to_buffer(encoder, rig->scene.buffers().res_curr.buffer(), 0,
                                       rig->scene.buffers().res_prev.buffer(), 0, rig->scene.reservoir_bytes());
        }
        submit_checked(encoder, scope);
    }
    auto accum = read_buffer(inverse_device(), inverse_queue(), rig->scene.accum_buffer(), 16 * p);
    EXPECT_TRUE(accum.ok());
    if (!accum.ok()) return out;
    std::vector<std::array<float, 4>> adjoints(p);
    out.weighted = 0;
    for (std::size_t i = 0; i < p; ++i) {
        float lanes[4];
        std::memcpy(lanes, accum->data() + 16 * i, 16);
        const std::array<float, 3> a = adjoint_of(i);
        adjoints[i] = {a[0], a[1], a[2], 0.0f};
        for (int c = 0; c < 3; ++c) out.weighted += double{a[c]} * lanes[c] / lanes[3];
    }
    gpu::write_buffer(inverse_queue(), rig->buffers.v4_buf.buffer(), 0,
                      gpu::bytes_of(std::span<const std::array<float, 4>>(adjoints)));
    {
        gpu::ValidationScope scope(inverse_device());
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(inverse_device(), "inverse replay shade");
        encode_main(encoder, pipelines, *rig, InversePipeline::Shade, frames - 1);
        submit_checked(encoder, scope);
    }
    auto bytes = read_buffer(inverse_device(), inverse_queue(), rig->buffers.u32_buf,
                             4 * (8 + p + 4 * rig->buffers.texel_count));
    EXPECT_TRUE(bytes.ok());
    if (!bytes.ok()) return out;
    std::vector<float> words(bytes->size() / 4);
    std::memcpy(words.data(), bytes->data(), bytes->size());
    out.scalars.assign(words.begin(), words.begin() + 8);
    out.albedo.assign(words.begin() + 8 + static_cast<std::ptrdiff_t>(p), words.end());
    return out;
}

// One frame, where no reservoir is reused, and two, where the second
// frame shades with the first frame's channel draw and its weight 1 / q.
class InverseReplay : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        pipelines_ = shared_pipelines();
        ASSERT_NE(pipelines_, nullptr);
        base_ = ridge_desc();
        base_.frames = GetParam();
    }
    const InversePipelines* pipelines_ = nullptr;
    InverseSolveDesc base_;
};

TEST_P(InverseReplay, TheAlbedoGradientIsTheChangeOfTheForwardFrameUnderAnAlbedoChange) {
    const InverseSolveDesc& base = base_;
    const Replayed g = replay(*pipelines_, base);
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
    const double measured = replay(*pipelines_, changed).weighted - g.weighted;
    EXPECT_NEAR(measured, predicted, 1e-5 * touched) << measured << " vs " << predicted;
    EXPECT_EQ(g.scalars[kGradNonFinite], 0.0f);
}

TEST_P(InverseReplay, TheIntensityGradientIsTheChangeOfTheForwardFrameUnderAnIntensityChange) {
    const InverseSolveDesc& base = base_;
    const Replayed g = replay(*pipelines_, base);
    ASSERT_EQ(g.scalars.size(), 8u);
    ASSERT_GT(std::abs(g.scalars[kGradIntensity]), 1.0f);
    InverseSolveDesc brighter = base;
    brighter.sun_intensity = 2.5f;
    const double measured = replay(*pipelines_, brighter).weighted - g.weighted;
    const double predicted = 0.5 * g.scalars[kGradIntensity];
    EXPECT_NEAR(measured, predicted, 1e-4 * std::abs(predicted));
}

TEST_P(InverseReplay, TheTurbidityGradientMatchesCentralDifferencesOfTheForwardFrame) {
    const InverseSolveDesc& base = base_;
    const Replayed g = replay(*pipelines_, base);
    ASSERT_EQ(g.scalars.size(), 8u);
    const float h = 0.01f;
    InverseSolveDesc up = base;
    up.turbidity += h;
    InverseSolveDesc down = base;
    down.turbidity -= h;
    const double measured =
        (replay(*pipelines_, up).weighted - replay(*pipelines_, down).weighted) /
        static_cast<double>(up.turbidity - down.turbidity);
    ASSERT_GT(std::abs(measured), 0.1);
    EXPECT_NEAR(g.scalars[kGradTurbidity], measured, 2e-4 * std::abs(measured));
}

INSTANTIATE_TEST_SUITE_P(Frames, InverseReplay, ::testing::Values(1u, 2u),
                         [](const auto& info) { return std::to_string(info.param) + "Frames"; });

}  // namespace
}  // namespace qv::trace::inverse
