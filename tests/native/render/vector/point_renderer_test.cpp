// The point renderer: the checks of an upload with their exact messages,
// the instance buffer's growth, the global point configuration, and sprites
// drawn on lavapipe: pick squares whose size follows the target's longer
// side, and the transparency mask of each shape mode predicted per pixel.
#include "render/vector/point_renderer.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render/vector/point_config.hpp"
#include "render/vector/vector_targets.hpp"
#include "render/vector/weighted_oit.hpp"
#include "vector_test_support.hpp"

namespace qv::render::vector::point_test {
namespace {

using testing::VectorGpuTest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

PointDef point(float x, float y, float size = 4.0f, Rgba color = {1, 1, 1, 1}) {
    PointDef def;
    def.position = {x, y};
    def.style.point_size = size;
    def.style.fill_color = color;
    def.style.stroke_color = {0, 0, 0, 0};
    def.style.stroke_width = 9.0f;  // never drawn by points
    return def;
}

// Restores the process-wide configuration a test changed.
class ConfigGuard {
public:
    ConfigGuard() : saved_(*get_global_config()) {}
    ~ConfigGuard() {
        static_cast<void>(set_point_shape_mode(saved_.shape_mode));
        static_cast<void>(set_point_lod_threshold(saved_.lod_threshold));
    }

private:
    PointConfig saved_;
};

struct RefusedCase {
    std::vector<PointDef> points;
    std::string message;
};

class PointUploadChecks : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(PointUploadChecks, TheFirstBadPointIsNamed) {
    const auto instances = point_instances(GetParam().points);
    ASSERT_FALSE(instances.ok());
    EXPECT_EQ(instances.error().display(), GetParam().message);
}

std::vector<PointDef> with_bad_color_at_3() {
    std::vector<PointDef> points(5, point(0, 0));
    points[3].style.fill_color = {0.5f, 1.0f, 1.5f, 0.0f};
    points[4].style.fill_color = {-1, 0, 0, 1};  // later: not reported
    return points;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PointUploadChecks,
    ::testing::Values(RefusedCase{{point(kNaN, 0)}, "Upload error: Point has non-finite coordinates: (NaN, 0)"},
                      RefusedCase{{point(0, 0), point(1.5f, -kInf)},
                                  "Upload error: Point has non-finite coordinates: (1.5, -inf)"},
                      RefusedCase{{point(0, 0, 0.0f)}, "Upload error: Point size must be positive and finite, got 0"},
                      RefusedCase{{point(0, 0, -1.0f)},
                                  "Upload error: Point size must be positive and finite, got -1"},
                      RefusedCase{{point(0, 0, kInf)},
                                  "Upload error: Point size must be positive and finite, got inf"},
                      RefusedCase{{point(0, 0, kNaN)},
                                  "Upload error: Point size must be positive and finite, got NaN"},
                      RefusedCase{with_bad_color_at_3(), "Upload error: Instance 3 has invalid color component 2: 1.5"},
                      RefusedCase{{point(0, 0, 1, {0, 0, 0, kNaN})},
                                  "Upload error: Instance 0 has invalid color component 3: NaN"}));

TEST(PointInstances, TheInstanceCarriesThePointsFillColourAndSize) {
    const std::vector<PointDef> points = {point(0.25f, -0.5f, 6.0f, {1.0f, 0.0f, 0.5f, 1.0f}),
                                          point(0, 0, 1, {0, 0, 0, 0})};
    const auto instances = point_instances(points);
    ASSERT_TRUE(instances.ok()) << instances.error().display();  // 1.0 and 0.0 are within [0, 1]
    ASSERT_EQ(instances->size(), 2u);
    const PointInstance& p = instances->at(0);
    EXPECT_EQ((std::vector<float>{p.position[0], p.position[1], p.size}), (std::vector<float>{0.25f, -0.5f, 6.0f}));
    EXPECT_EQ((std::vector<float>(p.color, p.color + 4)), (std::vector<float>{1.0f, 0.0f, 0.5f, 1.0f}));
    EXPECT_EQ((std::vector<float>{p.rotation, p.atlas_offset[0], p.atlas_offset[1], p._unused}),
              (std::vector<float>{0, 0, 0, 0}));
}

TEST(GlobalPointConfig, StoresTheModeUncheckedAndClampsTheThreshold) {
    ConfigGuard guard;
    ASSERT_TRUE(set_point_shape_mode(7).ok());
    EXPECT_EQ(get_global_config()->shape_mode, 7u);
    struct Case {
        float given, stored;
    };
    for (const Case c : {Case{2.5f, 2.5f}, Case{-5.0f, 0.0f}, Case{0.0f, 0.0f}, Case{kNaN, 0.0f}, Case{kInf, kInf}}) {
        ASSERT_TRUE(set_point_lod_threshold(c.given).ok());
        EXPECT_EQ(get_global_config()->lod_threshold, c.stored) << c.given;
    }
}

class PointRendererTest : public VectorGpuTest {
protected:
    PointRenderer renderer() {
        auto made = PointRenderer::create(device(), WGPUTextureFormat_RGBA8Unorm);
        EXPECT_TRUE(made.ok()) << made.error().display();
        return std::move(*made);
    }

    void write_uniform(const PointRenderer& r, std::uint32_t w, std::uint32_t h) {
        gpu::write_value(queue(), r.uniform_buffer(), r.uniform_for_target(w, h));
    }

    // The accumulation of the points drawn through the transparency pipeline.
    testing::VectorGpuTest::Accumulated accumulate(const PointRenderer& r, std::uint32_t w, std::uint32_t h,
                                                   std::uint32_t count) {
        auto oit = WeightedOIT::create(device(), w, h, WGPUTextureFormat_RGBA8Unorm);
        EXPECT_TRUE(oit.ok());
        write_uniform(r, w, h);
        run_commands([&](const gpu::CommandEncoder& encoder) {
            gpu::RenderPass pass = oit->begin_accumulation_timed(encoder, std::nullopt);
            pass.set_pipeline(r.oit_pipeline());
            pass.set_bind_group(0, r.bind_group());
            pass.set_vertex_buffer(0, *r.instance_buffer());
            pass.draw(4, count);
        });
        return read_accumulation(*oit);
    }
};

TEST_P(PointRendererTest, TheInstanceBufferGrowsToTwiceTheRequest) {
    for (const auto& [count, capacity] : {std::pair{600u, 1200u}, std::pair{100u, 1024u}}) {
        PointRenderer r = renderer();
        EXPECT_EQ(r.instance_buffer(), nullptr);
        ASSERT_TRUE(r.upload_points(device(), queue(), std::vector<PointDef>(count, point(0, 0))).ok());
        EXPECT_EQ(r.instance_capacity(), capacity);
        EXPECT_EQ(gpu::buffer_size(*r.instance_buffer()), std::uint64_t{capacity} * 44);
    }
    PointRenderer r = renderer();
    ASSERT_TRUE(r.upload_points(device(), queue(), {}).ok());
    EXPECT_EQ(r.instance_buffer(), nullptr);  // nothing to draw, no buffer
    // A refused upload leaves the renderer as it was.
    ASSERT_TRUE(r.upload_points(device(), queue(), std::vector<PointDef>(3, point(0, 0))).ok());
    const WGPUBuffer before = r.instance_buffer()->get();
    ASSERT_FALSE(r.upload_points(device(), queue(), std::vector<PointDef>{point(0, 0, -1.0f)}).ok());
    EXPECT_EQ(r.instance_buffer()->get(), before);
    EXPECT_EQ(r.instance_capacity(), 1024u);
}

TEST_P(PointRendererTest, TheUniformSpansTheLongerSideAndCopiesTheConfiguration) {
    ConfigGuard guard;
    ASSERT_TRUE(set_point_shape_mode(5).ok());
    ASSERT_TRUE(set_point_lod_threshold(3.0f).ok());
    PointRenderer r = renderer();
    // Later changes reach only renderers made after them.
    ASSERT_TRUE(set_point_shape_mode(0).ok());
    const PointUniform u = r.uniform_for_target(256, 128);
    EXPECT_EQ(u.transform.m, foundation::math::Mat4::identity().m);
    EXPECT_EQ(u.viewport_size[0], 256.0f);
    EXPECT_EQ(u.viewport_size[1], 128.0f);
    EXPECT_EQ(u.pixel_scale, 128.0f);
    EXPECT_EQ(u.debug_mode, 0u);
    EXPECT_EQ(u.atlas_size[0], 1.0f);
    EXPECT_EQ(u.atlas_size[1], 1.0f);
    EXPECT_EQ(u.enable_clip_w_scaling, 0u);
    EXPECT_EQ(u.depth_range[0], 0.1f);
    EXPECT_EQ(u.depth_range[1], 1000.0f);
    EXPECT_EQ(u.shape_mode, 5u);
    EXPECT_EQ(u.lod_threshold, 3.0f);
}

TEST_P(PointRendererTest, APickSquareSpansTheSizeAlongTheLongerSide) {
    struct Case {
        std::uint32_t w, h;
        std::uint32_t x0, x1, y0, y1;  // the covered pixels, [x0, x1) x [y0, y1)
    };
    for (const Case c : {Case{256, 256, 124, 132, 124, 132}, Case{256, 128, 124, 132, 62, 66}}) {
        PointRenderer r = renderer();
        // Two points: the second (instance 1) at the centre, size 8.
        ASSERT_TRUE(r.upload_points(device(), queue(), std::vector<PointDef>{point(-0.9f, 0.9f, 2.0f), point(0, 0, 8.0f)}).ok());
        auto target = create_pick_target(device(), "test.PointPick", c.w, c.h);
        ASSERT_TRUE(target.ok());
        write_uniform(r, c.w, c.h);
        gpu::write_value(queue(), r.pick_uniform_buffer(), PickUniform{77, {0, 0, 0}});
        run_commands([&](const gpu::CommandEncoder& encoder) {
            render_pass(encoder, target->view, {0, 0, 0, 0}, nullptr, [&](gpu::RenderPass& pass) {
                pass.set_pipeline(r.pick_pipeline());
                pass.set_bind_group(0, r.pick_bind_group());
                pass.set_vertex_buffer(0, *r.instance_buffer());
                pass.draw(4, 2);
            });
        });
        const std::vector<std::uint32_t> ids = read_u32(target->texture.texture(), c.w, c.h);
        std::size_t covered = 0;
        for (std::uint32_t y = 0; y < c.h; ++y) {
            for (std::uint32_t x = 0; x < c.w; ++x) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                if (ids[y * c.w + x] == 78u) ++covered;
                if (inside) {
                    EXPECT_EQ(ids[y * c.w + x], 78u) << x << "," << y;
                }
            }
        }
        EXPECT_EQ(covered, std::size_t{c.x1 - c.x0} * (c.y1 - c.y0)) << c.w << " x " << c.h;
    }
}

// A point of size 32 at the centre of a 64 x 64 target: the sprite spans
// pixels 16..47, and a pixel centre lies at |local| = distance / 16.
class PointShapeTest : public PointRendererTest {
protected:
    static float local_radius(std::uint32_t x, std::uint32_t y) {
        return std::hypot((float(x) + 0.5f - 32.0f) / 16.0f, (float(y) + 0.5f - 32.0f) / 16.0f);
    }

    std::vector<float> drawn_alpha(std::uint32_t mode, const std::string& name) {
        ConfigGuard guard;
        EXPECT_TRUE(set_point_shape_mode(mode).ok());
        PointRenderer r = renderer();
        EXPECT_TRUE(r.upload_points(device(), queue(), std::vector<PointDef>{point(0, 0, 32.0f, {0.9f, 0.3f, 0.1f, 0.8f})}).ok());
        const auto accumulated = accumulate(r, 64, 64, 1);
        qv::testing::save_test_png(name, testing::picture_of(accumulated.accum, true), 64, 64);
        std::vector<float> alpha;
        for (const auto& t : accumulated.accum) alpha.push_back(t.a);
        return alpha;
    }
};

TEST_P(PointShapeTest, TheSphereModeMasksAHardDisc) {
    const std::vector<float> alpha = drawn_alpha(5, "point_mode5_oit");
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x)
            EXPECT_NEAR(alpha[y * 64 + x], local_radius(x, y) <= 1.0f ? 0.8f : 0.0f, 1e-3f) << x << "," << y;
}

TEST_P(PointShapeTest, CirclesFadeOverTwoPixelsOfTheRadius) {
    // Mode 0, and 7 (no mode of its own), draw the soft disc: full alpha up
    // to 1 - 2/size of the radius, nothing beyond it.
    for (const std::uint32_t mode : {0u, 7u}) {
        const std::vector<float> alpha = drawn_alpha(mode, "point_mode" + std::to_string(mode) + "_oit");
        std::size_t fading = 0;
        for (std::uint32_t y = 0; y < 64; ++y) {
            for (std::uint32_t x = 0; x < 64; ++x) {
                const float r = local_radius(x, y);
                const float t = std::clamp((r - (1.0f - 2.0f / 32.0f)) / (2.0f / 32.0f), 0.0f, 1.0f);
                const float expected = 0.8f * (1.0f - t * t * (3.0f - 2.0f * t));
                // The local position is interpolated across the sprite, so
                // allow for its rounding near the edge.
                EXPECT_NEAR(alpha[y * 64 + x], expected, 2e-2f) << "mode " << mode << " at " << x << "," << y;
                if (r > 1.0f - 2.0f / 32.0f && r < 1.0f) ++fading;
            }
        }
        EXPECT_GT(fading, 80u);  // a ring of 2/32 of a 16 px radius: 1 px wide, about 100 px long
    }
}

TEST_P(PointShapeTest, TheDirectPipelineShadesSpheresFromTheLodThresholdOn) {
    // A size-32 point of colour (0.8, 0.4, 0.2) at the centre of 64 x 64.
    // At or above the threshold the sphere is lit by its normal: at the
    // centre (0, 0, 1), so 0.3 + 0.7 / sqrt(1.5); below it the soft disc
    // keeps the colour. Either way the colour is gamma-encoded.
    struct Case {
        float threshold;
        double lit;
    };
    for (const Case c : {Case{32.0f, 0.3 + 0.7 / std::sqrt(1.5)}, Case{64.0f, 1.0}}) {
        ConfigGuard guard;
        ASSERT_TRUE(set_point_shape_mode(5).ok());
        ASSERT_TRUE(set_point_lod_threshold(c.threshold).ok());
        PointRenderer r = renderer();
        ASSERT_TRUE(
            r.upload_points(device(), queue(), std::vector<PointDef>{point(0, 0, 32.0f, {0.8f, 0.4f, 0.2f, 1.0f})})
                .ok());
        auto target = create_rgba_target(device(), "test.PointDirect", 64, 64);
        ASSERT_TRUE(target.ok());
        write_uniform(r, 64, 64);
        run_commands([&](const gpu::CommandEncoder& encoder) {
            render_pass(encoder, target->view, {0, 0, 0, 0}, nullptr, [&](gpu::RenderPass& pass) {
                pass.set_pipeline(r.pipeline());
                pass.set_bind_group(0, r.bind_group());
                pass.set_vertex_buffer(0, *r.instance_buffer());
                pass.draw(4, 1);
            });
        });
        const std::vector<std::uint8_t> pixels = read_rgba(target->texture.texture(), 64, 64);
        qv::testing::save_test_png("point_direct_threshold_" + std::to_string(int(c.threshold)), pixels, 64, 64);
        // Pixel (32, 32) lies half a pixel from the centre: its normal
        // tilts by under 2 degrees, well within a byte.
        const std::uint8_t* centre = &pixels[(32 * 64 + 32) * 4];
        const double channels[3] = {0.8, 0.4, 0.2};
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(centre[ch], std::pow(channels[ch] * c.lit, 1 / 2.2) * 255, 1.5) << c.threshold << " " << ch;
        EXPECT_EQ(centre[3], 255);
        // Outside the unit disc nothing is drawn in either case.
        EXPECT_EQ(pixels[(17 * 64 + 17) * 4 + 3], 0);
        EXPECT_EQ(pixels[(2 * 64 + 2) * 4 + 3], 0);
    }
}

QV_VECTOR_TEST_ON_VULKAN(PointRendererTest);
QV_VECTOR_TEST_ON_VULKAN(PointShapeTest);

}  // namespace
}  // namespace qv::render::vector::point_test
