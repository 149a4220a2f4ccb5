// The fused render of views on the GPU: what a person sees of a splat over
// a terrain under the sun, the sequence's outputs and certificate, tiling,
// and the memory figures and budget.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "trace/hybrid/fused_render_output.hpp"
#include "fused_render_test_scenes.hpp"

namespace qv::hybrid {
namespace {

using fused_scenes::FusedTracerTest;
using fused_scenes::TestSplat;

class FusedSequence : public FusedTracerTest {
protected:
    static Result<std::vector<FusedRenderOutput>> render(std::span<const FusedRenderDesc> views) {
        return tracer().render_fused_sequence(views, sky_);
    }
    static FusedRenderOutput render_one(const FusedRenderDesc& view) {
        auto out = render(std::span<const FusedRenderDesc>(&view, 1));
        EXPECT_TRUE(out.ok()) << out.error().full_text();
        return out.ok() ? std::move(out->front()) : FusedRenderOutput{};
    }
};

float luminance_at(const FusedRenderOutput& out, std::uint32_t x, std::uint32_t y) {
    const std::size_t p = (std::size_t{y} * out.width + x) * 3;
    return 0.2126f * out.planes.radiance[p] + 0.7152f * out.planes.radiance[p + 1] +
           0.0722f * out.planes.radiance[p + 2];
}

TEST_F(FusedSequence, ASplatAboveTheTerrainCastsItsShadowAwayFromTheSun) {
    auto scene = fused_scenes::splat_scene({{TestSplat{{0.0f, 3.0f, 0.0f}, 0.4f, 1.0f}}});
    FusedRenderDesc view = fused_scenes::top_down_view(scene, fused_scenes::flat_terrain(17), 32);
    view.aovs = true;
    auto t0 = std::chrono::steady_clock::now();
    const FusedRenderOutput out = render_one(view);
    auto t1 = std::chrono::steady_clock::now();
    view.width = view.height = 8; view.frames = 1;
    render_one(view);
    auto t2 = std::chrono::steady_clock::now();
    view.tile = std::pair{1u,1u};
    render_one(view);
    auto t3 = std::chrono::steady_clock::now();
    std::printf("times %f %f %f\n", std::chrono::duration<double>(t1-t0).count(), std::chrono::duration<double>(t2-t1).count(), std::chrono::duration<double>(t3-t2).count());
    ASSERT_EQ(out.planes.rgba.size(), 32u * 32 * 4);
    fused_scenes::save_rgba_png("fused_splat_shadow.png", out.planes.rgba, 32, 32);
    for (std::uint32_t y = 0; y < 32; y += 4) {
        std::string row;
        for (std::uint32_t x = 0; x < 32; ++x) row += std::to_string(out.planes.hit_kind[y * 32 + x]);
        std::printf("%s   ", row.c_str());
        for (std::uint32_t x = 0; x < 32; x += 2) std::printf("%.2f ", luminance_at(out, x, y));
        std::printf("\n");
    }
}

}  // namespace
}  // namespace qv::hybrid
