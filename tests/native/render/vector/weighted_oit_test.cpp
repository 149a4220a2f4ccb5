// Weighted blended transparency and eye-dome lighting on lavapipe. Single
// fragments are placed exactly by drawing one-pixel sphere-mode points (a
// mask of 1 at the pixel centre), so the composed image can be predicted
// from the fragments alone; the eye-dome lighting reads a depth image of
// squares at known depths and is predicted per pixel in double precision.
// The oracles run on both timestamp branches: a device that writes the
// accumulation pass's timestamps, and the same device with the test-build
// switch that makes it look as one without timestamp queries.
#include "render/vector/weighted_oit.hpp"

#include <cmath>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "gpu/webgpu/queries.hpp"
#include "render/vector/line_renderer.hpp"
#include "render/vector/point_config.hpp"
#include "render/vector/point_renderer.hpp"
#include "render/vector/vector_targets.hpp"
#include "render/vector/vector_timestamps.hpp"
#include "support/scoped_env.hpp"
#include "vector_test_support.hpp"

namespace qv::render::vector::oit_test {
namespace {

using testing::Rgba32;
using testing::VectorGpuTest;

struct Fragment {
    std::uint32_t x, y;
    float r, g, b, a;
};

// One fragment per point: size 1 at the pixel's centre, sphere mode.
PointDef fragment_point(const Fragment& f, std::uint32_t w, std::uint32_t h) {
    PointDef def;
    def.position = testing::pixel_centre_clip(f.x, f.y, w, h);
    def.style.point_size = 1.0f;
    def.style.fill_color = {f.r, f.g, f.b, f.a};
    return def;
}

// A square of `size` pixels whose top-left pixel is (x, y), at `depth`.
struct DepthSquare {
    std::uint32_t x, y, size;
    float depth;
};

class WeightedOitTest : public VectorGpuTest {
protected:
    void SetUp() override {
        VectorGpuTest::SetUp();
        saved_ = *get_global_config();
        ASSERT_TRUE(set_point_shape_mode(kShapeSphere).ok());
    }
    void TearDown() override {
        static_cast<void>(set_point_shape_mode(saved_.shape_mode));
        VectorGpuTest::TearDown();
    }

    // Accumulates the fragments, in order, through the point renderer's
    // transparency pipeline, timing the pass where timestamps are available.
    WeightedOIT accumulate(const std::vector<Fragment>& fragments, std::uint32_t w, std::uint32_t h) {
        auto oit = WeightedOIT::create(device(), w, h, WGPUTextureFormat_RGBA32Float);
        EXPECT_TRUE(oit.ok()) << oit.error().display();
        auto points = PointRenderer::create(device(), WGPUTextureFormat_RGBA8Unorm);
        EXPECT_TRUE(points.ok());
        std::vector<PointDef> defs;
        for (const Fragment& f : fragments) defs.push_back(fragment_point(f, w, h));
        EXPECT_TRUE(points->upload_points(device(), queue(), defs).ok());
        gpu::write_value(queue(), points->uniform_buffer(), points->uniform_for_target(w, h));
        record_accumulation(*oit, [&](gpu::RenderPass& pass) {
            if (defs.empty()) return;
            pass.set_pipeline(points->oit_pipeline());
            pass.set_bind_group(0, points->bind_group());
            pass.set_vertex_buffer(0, *points->instance_buffer());
            pass.draw(4, static_cast<std::uint32_t>(defs.size()));
        });
        return std::move(*oit);
    }

    // Opens the accumulation pass (timed where possible), runs `draw`,
    // submits and waits; remembers whether timestamps were written and
    // what they read.
    void record_accumulation(const WeightedOIT& oit, const std::function<void(gpu::RenderPass&)>& draw) {
        auto timestamps = single_pass_timestamps(device(), "test.AccumulationTimestamps");
        ASSERT_TRUE(timestamps.ok());
        const gpu::Buffer resolved = make_buffer(256, WGPUBufferUsage_QueryResolve | WGPUBufferUsage_CopySrc);
        const gpu::Buffer readable = make_buffer(16, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
        run_commands([&](const gpu::CommandEncoder& encoder) {
            {
                gpu::RenderPass pass = oit.begin_accumulation_timed(encoder, *timestamps);
                draw(pass);
            }
            if (*timestamps) {
                gpu::resolve_queries(encoder, (*timestamps)->queries, 0, 2, resolved, 0);
                gpu::copy_buffer_to_buffer(encoder, resolved, 0, readable, 0, 16);
            }
        });
        timed_ = timestamps->has_value();
        if (timed_) {
            auto ticks = gpu::map_read(device(), readable, 0, 16);
            ASSERT_TRUE(ticks.ok());
            std::memcpy(ticks_, ticks->data(), 16);
        }
    }

    // The depth image of squares drawn in order over the 1.0 background.
    WeightedOIT depth_image(const std::vector<DepthSquare>& squares, std::uint32_t w, std::uint32_t h) {
        auto oit = WeightedOIT::create(device(), w, h, WGPUTextureFormat_RGBA8Unorm);
        EXPECT_TRUE(oit.ok());
        // One renderer per depth: each has its own uniform, whose transform
        // puts every point at that depth.
        std::vector<PointRenderer> renderers;
        for (const DepthSquare& s : squares) {
            auto r = PointRenderer::create(device(), WGPUTextureFormat_RGBA8Unorm);
            EXPECT_TRUE(r.ok());
            PointDef def;
            def.position = {(float(s.x) + s.size / 2.0f) / float(w) * 2.0f - 1.0f,
                            1.0f - (float(s.y) + s.size / 2.0f) / float(h) * 2.0f};
            def.style.point_size = float(s.size);
            def.style.fill_color = {1, 1, 1, 1};
            EXPECT_TRUE(r->upload_points(device(), queue(), std::vector<PointDef>{def}).ok());
            PointUniform u = r->uniform_for_target(w, h);
            u.transform[14] = s.depth;
            gpu::write_value(queue(), r->uniform_buffer(), u);
            renderers.push_back(std::move(*r));
        }
        record_accumulation(*oit, [&](gpu::RenderPass& pass) {
            for (const PointRenderer& r : renderers) {
                pass.set_pipeline(r.oit_pipeline());
                pass.set_bind_group(0, r.bind_group());
                pass.set_vertex_buffer(0, *r.instance_buffer());
                pass.draw(4, 1);
            }
        });
        return std::move(*oit);
    }

    bool timed_ = false;
    std::uint64_t ticks_[2] = {0, 0};

private:
    PointConfig saved_;
};

TEST_P(WeightedOitTest, ComposeResolvesTheAccumulatedFragments) {
    const float tiny = 1e-6f;
    const std::vector<Fragment> fragments = {
        {1, 0, 1, 0, 0, 0.5f},                          // one fragment
        {2, 0, 1, 0, 0, 0.5f}, {2, 0, 0, 0, 1, 0.5f},   // red, then blue
        {3, 0, 0, 0, 1, 0.5f}, {3, 0, 1, 0, 0, 0.5f},   // blue, then red
        {4, 0, 1, 1, 1, tiny},                          // below the accumulation threshold
    };
    const WeightedOIT oit = accumulate(fragments, 8, 8);
    const std::vector<Rgba32> composed = compose_to_floats(oit);
    const auto accumulated = read_accumulation(oit);
    auto expect = [&](std::uint32_t x, Rgba32 want) {
        const Rgba32 got = composed[x];
        EXPECT_NEAR(got.r, want.r, 1e-3f) << x;
        EXPECT_NEAR(got.g, want.g, 1e-3f) << x;
        EXPECT_NEAR(got.b, want.b, 1e-3f) << x;
        EXPECT_NEAR(got.a, want.a, 1e-3f) << x;
    };
    expect(0, {0, 0, 0, 0});  // untouched
    expect(1, {1, 0, 0, 0.5f});
    expect(2, {0.5f, 0, 0.5f, 0.75f});
    expect(3, {0.5f, 0, 0.5f, 0.75f});
    // The tiny alpha reached the accumulation but is treated as none: the
    // colour is black, the alpha the revealage's.
    EXPECT_GT(accumulated.accum[4].a, 0.0f);
    EXPECT_LT(accumulated.accum[4].a, 1e-5f);
    EXPECT_EQ(composed[4].r, 0.0f);
    EXPECT_EQ(composed[4].g, 0.0f);
    EXPECT_EQ(composed[4].b, 0.0f);
    EXPECT_EQ(composed[4].a, 1.0f - accumulated.reveal[4].r);
    // Every other pixel was never touched.
    for (std::uint32_t i = 8; i < 64; ++i) EXPECT_EQ(composed[i].a, 0.0f) << i;
}

// A non-negative value as a half-float target stores it. Devices round
// either to nearest (ties to even) or toward zero; lavapipe truncates.
enum class HalfRounding { Nearest, TowardZero };

double as_half(double value, HalfRounding rounding) {
    if (value <= 0.0) return 0.0;
    int exponent = 0;
    std::frexp(value, &exponent);  // value = m * 2^exponent, m in [0.5, 1)
    // Ten fraction bits below the leading one; subnormals share 2^-24.
    const double ulp = std::ldexp(1.0, std::max(exponent - 1, -14) - 10);
    const double units = value / ulp;
    return (rounding == HalfRounding::Nearest ? std::nearbyint(units) : std::floor(units)) * ulp;
}

// The transparency oracle: 1 to 8 fragments of random colours and alphas
// per pixel compose to sum(a c) / sum(a) with alpha 1 - prod(1 - a). The
// accumulation targets hold half floats, so every blend step rounds its
// sum or product to half precision; the oracle rounds the same steps in
// the drawing order, and the composed image must agree within 2^-10
// relative. How far the image lies from the unrounded sums is reported.
void check_compose_oracle(WeightedOitTest& test, const std::function<WeightedOIT(const std::vector<Fragment>&)>& run,
                          const std::function<std::vector<Rgba32>(const WeightedOIT&)>& compose) {
    const std::uint32_t w = 16, h = 16;
    std::mt19937 random(20261230);
    std::uniform_int_distribution<int> count(1, 8);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), alpha(0.05f, 0.95f);
    std::vector<Fragment> fragments;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int n = count(random); n > 0; --n)
                fragments.push_back({x, y, unit(random), unit(random), unit(random), alpha(random)});
    // Shuffle the drawing order: the result must not depend on it.
    std::shuffle(fragments.begin(), fragments.end(), random);
    struct Sums {
        double ac[3] = {0, 0, 0};
        double a = 0;
        double reveal = 1;
    };
    // The unrounded sums, and the sums rounded as each kind of target does.
    std::vector<Sums> exact(w * h), nearest(w * h), truncated(w * h);
    for (const Fragment& f : fragments) {
        const std::size_t i = f.y * w + f.x;
        const double weighted[3] = {double(f.a * f.r), double(f.a * f.g), double(f.a * f.b)};
        for (int c = 0; c < 3; ++c) exact[i].ac[c] += weighted[c];
        exact[i].a += f.a;
        exact[i].reveal *= 1.0 - f.a;
        for (const auto& [sums, rounding] : {std::pair{&nearest, HalfRounding::Nearest},
                                            std::pair{&truncated, HalfRounding::TowardZero}}) {
            Sums& s = (*sums)[i];
            for (int c = 0; c < 3; ++c) s.ac[c] = as_half(s.ac[c] + weighted[c], rounding);
            s.a = as_half(s.a + f.a, rounding);
            s.reveal = as_half(s.reveal * (1.0 - double(f.a)), rounding);
        }
    }
    const WeightedOIT oit = run(fragments);
    const std::vector<Rgba32> composed = compose(oit);
    qv::testing::save_test_png("oit_compose_oracle", testing::picture_of(composed), w, h);
    double worst = 0.0, worst_unrounded = 0.0;
    auto resolved = [](const Sums& s, int c) { return c < 3 ? s.ac[c] / s.a : 1.0 - s.reveal; };
    // Relative to the value's scale, at least 1/2: values near 0 carry the
    // absolute error of the larger sums they come from.
    auto relative = [](double got, double want) { return std::abs(got - want) / std::max(std::abs(want), 0.5); };
    for (std::uint32_t i = 0; i < w * h; ++i) {
        const float got[4] = {composed[i].r, composed[i].g, composed[i].b, composed[i].a};
        for (int c = 0; c < 4; ++c) {
            const double error = std::min(relative(got[c], resolved(nearest[i], c)),
                                          relative(got[c], resolved(truncated[i], c)));
            worst = std::max(worst, error);
            worst_unrounded = std::max(worst_unrounded, relative(got[c], resolved(exact[i], c)));
            EXPECT_LE(error, std::ldexp(1.0, -10)) << "pixel " << i << " channel " << c << ": " << got[c]
                                                   << " vs " << resolved(nearest[i], c) << " or "
                                                   << resolved(truncated[i], c);
        }
    }
    test.RecordProperty("worst_relative_error", std::to_string(worst));
    std::cout << "compose oracle: " << fragments.size() << " fragments, worst relative error " << worst
              << " (from the unrounded sums " << worst_unrounded << ")\n";
}

// The eye-dome lighting oracle on one depth image.
struct EdlCase {
    float strength;
    float radius;
};

std::vector<float> predicted_depth(const std::vector<DepthSquare>& squares, std::uint32_t w, std::uint32_t h) {
    std::vector<float> depth(w * h, 1.0f);
    for (const DepthSquare& s : squares)
        for (std::uint32_t y = s.y; y < s.y + s.size; ++y)
            for (std::uint32_t x = s.x; x < s.x + s.size; ++x) depth[y * w + x] = s.depth;
    return depth;
}

std::vector<std::uint8_t> edl_oracle(const std::vector<std::uint8_t>& color, const std::vector<float>& depth,
                                     std::uint32_t w, std::uint32_t h, EdlCase c) {
    std::vector<std::uint8_t> out = color;
    const int k = std::max(1, static_cast<int>(std::nearbyint(std::max(c.radius, 1.0f))));  // halves to even
    auto at = [&](int x, int y) {
        return depth[std::clamp(y, 0, int(h) - 1) * w + std::clamp(x, 0, int(w) - 1)];
    };
    for (int y = 0; y < int(h); ++y) {
        for (int x = 0; x < int(w); ++x) {
            const std::uint8_t* c0 = &color[(y * w + x) * 4];
            const double d0 = at(x, y);
            if (c0[3] / 255.0 <= 0.001 || d0 >= 0.999999) continue;
            double response = 0.0;
            for (const auto& [dx, dy] : {std::pair{k, 0}, {-k, 0}, {0, k}, {0, -k}, {k, k}, {-k, k}, {k, -k}, {-k, -k}})
                response += std::max(0.0, double(at(x + dx, y + dy)) - d0);
            const double shade = std::exp(-response * std::max(double(c.strength), 0.0) * 64.0);
            for (int ch = 0; ch < 3; ++ch)
                out[(y * w + x) * 4 + ch] = static_cast<std::uint8_t>(std::lround(c0[ch] * shade));
        }
    }
    return out;
}

class EdlTest : public WeightedOitTest {
protected:
    static constexpr std::uint32_t kW = 24, kH = 24;

    // Squares at known depths; the last one touches the left and bottom
    // borders, where neighbours beyond the edge read the edge texel.
    const std::vector<DepthSquare> squares_ = {
        {3, 3, 10, 0.0f}, {13, 11, 6, 0.4f}, {18, 16, 4, 0.7f}, {0, 20, 4, 0.2f}};

    // An opaque colour gradient with one fully transparent column (x = 5).
    std::vector<std::uint8_t> colors() const {
        std::vector<std::uint8_t> c(kW * kH * 4);
        for (std::uint32_t y = 0; y < kH; ++y) {
            for (std::uint32_t x = 0; x < kW; ++x) {
                std::uint8_t* p = &c[(y * kW + x) * 4];
                p[0] = static_cast<std::uint8_t>(60 + 8 * x);
                p[1] = static_cast<std::uint8_t>(40 + 9 * y);
                p[2] = 200;
                p[3] = x == 5 ? 0 : 255;
            }
        }
        return c;
    }

    std::vector<std::uint8_t> run_edl(const WeightedOIT& oit, EdlCase c, const std::vector<std::uint8_t>& input) {
        const gpu::Texture color = make_texture(kW, kH, WGPUTextureFormat_RGBA8Unorm,
                                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        gpu::write_texture(queue(), {.texture = color}, input, {.bytes_per_row = kW * 4, .rows_per_image = kH},
                           {kW, kH, 1});
        auto edl = oit.create_edl_pipeline(device(), make_view(color), c.strength, c.radius);
        EXPECT_TRUE(edl.ok()) << edl.error().display();
        auto target = create_rgba_target(device(), "test.EdlTarget", kW, kH);
        EXPECT_TRUE(target.ok());
        run_commands([&](const gpu::CommandEncoder& encoder) {
            render_pass(encoder, target->view, {0, 0, 0, 0}, nullptr, [&](gpu::RenderPass& pass) { edl->draw(pass); });
        });
        return read_rgba(target->texture.texture(), kW, kH);
    }

    void check_edl_oracle(EdlCase c) {
        SCOPED_TRACE("strength " + std::to_string(c.strength) + ", radius " + std::to_string(c.radius));
        const WeightedOIT oit = depth_image(squares_, kW, kH);
        const std::vector<std::uint8_t> input = colors();
        const std::vector<std::uint8_t> got = run_edl(oit, c, input);
        const std::vector<std::uint8_t> want = edl_oracle(input, predicted_depth(squares_, kW, kH), kW, kH, c);
        qv::testing::save_test_png("edl_s" + std::to_string(int(c.strength * 1000)) + "_r" +
                                       std::to_string(int(c.radius * 10)),
                                   got, kW, kH);
        int worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
            ASSERT_LE(std::abs(int(got[i]) - int(want[i])), 1)
                << "pixel " << (i / 4) % kW << "," << (i / 4) / kW << " channel " << i % 4;
        }
        std::cout << "eye-dome oracle (strength " << c.strength << ", radius " << c.radius
                  << "): worst difference " << worst << "/255\n";
    }
};

TEST_P(EdlTest, NoStrengthLeavesEveryPixelUnchanged) {
    const WeightedOIT oit = depth_image(squares_, kW, kH);
    const std::vector<std::uint8_t> input = colors();
    for (const float strength : {0.0f, -0.5f, -1e9f})
        EXPECT_EQ(run_edl(oit, {strength, 1.0f}, input), input) << strength;
}

TEST_P(EdlTest, EdgePixelsWithThreeBackgroundNeighboursGetTheirShade) {
    const WeightedOIT oit = depth_image(squares_, kW, kH);
    const std::vector<std::uint8_t> input = colors();
    const float strength = 0.01f;
    const std::vector<std::uint8_t> got = run_edl(oit, {strength, 1.0f}, input);
    // (3, 8) is on the left edge of the square at depth 0: its neighbours
    // (2, 7), (2, 8) and (2, 9) are background at 1.0, the rest inside.
    const double shade = std::exp(-3.0 * strength * 64.0);
    const std::size_t i = (8 * kW + 3) * 4;
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[i + ch], input[i + ch] * shade, 1.0) << ch;
    EXPECT_EQ(got[i + 3], 255);
    // (0, 20) is the top-left texel of the square on the left border: its
    // neighbour (-1, 19) lies beyond the border and reads the edge texel
    // (0, 19), background like (0, 19) and (1, 19) themselves.
    const double border_shade = std::exp(-3.0 * (1.0 - 0.2) * strength * 64.0);
    const std::size_t b = (20 * kW + 0) * 4;
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[b + ch], input[b + ch] * border_shade, 1.0) << ch;
    // Inside the square nothing lies farther: unchanged. So are the
    // background, and the transparent column crossing the square.
    for (const auto& [x, y] : {std::pair{8u, 8u}, std::pair{1u, 1u}, std::pair{5u, 8u}, std::pair{5u, 3u}}) {
        const std::size_t j = (y * kW + x) * 4;
        EXPECT_EQ((std::vector<std::uint8_t>(got.begin() + j, got.begin() + j + 4)),
                  (std::vector<std::uint8_t>(input.begin() + j, input.begin() + j + 4)))
            << x << "," << y;
    }
}

TEST_P(EdlTest, TheRadiusRoundsToWholePixels) {
    // 0.4 samples 1 px away, 2.5 (a half, to even) 2 px, 2.6 3 px; each
    // case's oracle differs from its neighbour's, so the checks tell them
    // apart.
    const std::vector<std::uint8_t> input = colors();
    const std::vector<float> depth = predicted_depth(squares_, kW, kH);
    EXPECT_NE(edl_oracle(input, depth, kW, kH, {0.01f, 0.4f}), edl_oracle(input, depth, kW, kH, {0.01f, 2.5f}));
    EXPECT_NE(edl_oracle(input, depth, kW, kH, {0.01f, 2.5f}), edl_oracle(input, depth, kW, kH, {0.01f, 2.6f}));
    EXPECT_EQ(edl_oracle(input, depth, kW, kH, {0.01f, 0.4f}), edl_oracle(input, depth, kW, kH, {0.01f, 1.0f}));
    for (const float radius : {0.4f, 2.5f, 2.6f}) check_edl_oracle({0.01f, radius});
}

// The oracles on both timestamp branches.
enum class Branch { RealTimestamps, SwitchedOff };

class TimestampBranchTest : public EdlTest {
protected:
    void open_timestamp_device() {
        open_device({WGPUFeatureName_TimestampQuery});
        if (IsSkipped()) return;
        ASSERT_TRUE(gpu::supports_timestamps(device()));
    }

    void run_oracles(bool expect_timed) {
        check_compose_oracle(
            *this, [&](const std::vector<Fragment>& f) { return accumulate(f, 16, 16); },
            [&](const WeightedOIT& oit) { return compose_to_floats(oit); });
        EXPECT_EQ(timed_, expect_timed);
        if (expect_timed) {
            EXPECT_NE(ticks_[0], 0u);
            EXPECT_LE(ticks_[0], ticks_[1]);
        }
        check_edl_oracle({0.02f, 1.0f});
        EXPECT_EQ(timed_, expect_timed);
        check_stroke_coverage();
        EXPECT_EQ(timed_, expect_timed);
    }

    // A straight stroke's accumulated alpha sums to its width times its
    // length within 5%.
    void check_stroke_coverage() {
        const std::uint32_t w = 64, h = 64;
        auto lines = LineRenderer::new_with_sample_count(device(), WGPUTextureFormat_RGBA8Unorm, 1);
        ASSERT_TRUE(lines.ok());
        ASSERT_TRUE(lines->upload_lines(device(), queue(),
                                        {{{{12, 20}, {52, 44}, 24.0f, {1, 1, 1, 1}, 4.0f, {0, 0}}}})
                        .ok());
        LineUniform u;
        u.transform = testing::pixel_transform(w, h);
        u.viewport_size[0] = float(w);
        u.viewport_size[1] = float(h);
        gpu::write_value(queue(), lines->uniform_buffer(), u);
        auto oit = WeightedOIT::create(device(), w, h, WGPUTextureFormat_RGBA8Unorm);
        ASSERT_TRUE(oit.ok());
        record_accumulation(*oit, [&](gpu::RenderPass& pass) {
            pass.set_pipeline(lines->oit_pipeline());
            pass.set_bind_group(0, lines->bind_group());
            pass.set_vertex_buffer(0, *lines->instance_buffer());
            pass.draw(4, 1);
        });
        const auto accumulated = read_accumulation(*oit);
        qv::testing::save_test_png("stroke_coverage_oit", testing::picture_of(accumulated.accum, true), w, h);
        double coverage = 0.0;
        for (const Rgba32& t : accumulated.accum) coverage += t.a;
        const double area = 24.0 * std::hypot(40.0, 24.0);
        EXPECT_NEAR(coverage / area, 1.0, 0.05);
        std::cout << "stroke coverage: " << coverage << " of area " << area << " (ratio " << coverage / area << ")\n";
    }
};

TEST_P(TimestampBranchTest, OraclesHoldWithTimestampsWritten) {
    open_timestamp_device();
    if (IsSkipped()) return;
    ASSERT_TRUE(set_point_shape_mode(kShapeSphere).ok());  // the own device's renderers copy it too
    run_oracles(true);
}

TEST_P(TimestampBranchTest, OraclesHoldWithTimestampsSwitchedOff) {
    open_timestamp_device();
    if (IsSkipped()) return;
    const qv::testing::ScopedEnv off(kNoTimestampsVariable, "1");
    EXPECT_FALSE(vector_timestamps_available(device()));
    run_oracles(false);
}

QV_VECTOR_TEST_ON_VULKAN(WeightedOitTest);
QV_VECTOR_TEST_ON_VULKAN(EdlTest);
QV_VECTOR_TEST_ON_VULKAN(TimestampBranchTest);

}  // namespace
}  // namespace qv::render::vector::oit_test
