// The line renderer: packing polylines into segments, the instance buffer's
// growth, and strokes drawn on lavapipe with their pixels predicted from
// the segment, the half width and the one-pixel edge fade.
#include "render/vector/line_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "gpu/webgpu/textures.hpp"
#include "render/vector/vector_targets.hpp"
#include "render/vector/weighted_oit.hpp"
#include "vector_test_support.hpp"

namespace qv::render::vector::line_test {
namespace {

using testing::pixel_transform;
using testing::VectorGpuTest;

PolylineDef polyline(std::vector<Point2> path, float width = 2.0f, Rgba color = {1, 0, 0, 1}) {
    PolylineDef def;
    def.path = std::move(path);
    def.style.stroke_width = width;
    def.style.stroke_color = color;
    def.style.fill_color = {0, 1, 0, 1};  // never drawn by strokes
    return def;
}

TEST(PackPolylines, OnePointPolylineFailsTheWholeList) {
    const std::vector<PolylineDef> defs = {polyline({{0, 0}, {1, 1}}), polyline({{2, 2}}),
                                           polyline({{0, 0}, {3, 0}})};
    const auto packed = pack_polylines(defs);
    ASSERT_FALSE(packed.ok());
    EXPECT_EQ(packed.error().display(), "Upload error: Polyline must have at least 2 points, got 1");
}

TEST(PackPolylines, SegmentsShorterThanTheToleranceAreDropped) {
    struct Case {
        std::vector<Point2> path;
        std::size_t instances;
    };
    const std::vector<Case> cases = {
        {{{1, 1}, {1, 1}, {1, 1}}, 0},            // all equal
        {{{1, 1}, {1, 1}, {4, 5}}, 1},            // A, A, B
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 3},    // a plain path
        {{{0, 0}, {5e-7f, 0}, {3, 0}}, 1},        // 5e-7 below 1e-6, then the rest
    };
    for (const Case& c : cases) {
        const std::vector<PolylineDef> defs = {polyline(c.path)};
        const auto packed = pack_polylines(defs);
        ASSERT_TRUE(packed.ok());
        EXPECT_EQ(packed->size(), c.instances);
    }
    const std::vector<PolylineDef> aab = {polyline({{1, 1}, {1, 1}, {4, 5}}, 3.5f, {0.1f, 0.2f, 0.3f, 0.4f})};
    const LineInstance only = pack_polylines(aab)->at(0);
    EXPECT_EQ((std::vector<float>{only.start_pos[0], only.start_pos[1], only.end_pos[0], only.end_pos[1]}),
              (std::vector<float>{1, 1, 4, 5}));
    EXPECT_EQ(only.width, 3.5f);
    EXPECT_EQ((std::vector<float>(only.color, only.color + 4)), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(only.miter_limit, 4.0f);
    EXPECT_EQ(only._zero[0], 0.0f);
    EXPECT_EQ(only._zero[1], 0.0f);
}

TEST(PackPolylines, ConsecutiveSegmentsOfAPolylineAreJoinedToTheirNeighboursFarEnds) {
    const std::vector<PolylineDef> defs = {polyline({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}), polyline({{5, 5}, {6, 6}})};
    const auto packed = pack_polylines(defs);
    ASSERT_TRUE(packed.ok());
    ASSERT_EQ(packed->size(), 4u);
    const std::vector<LineInstance>& p = *packed;
    // The repeated point is skipped: three joined segments, then a lone one.
    EXPECT_EQ((std::vector<std::uint32_t>{p[0].joins, p[1].joins, p[2].joins, p[3].joins}),
              (std::vector<std::uint32_t>{kJoinAtEnd, kJoinAtStart | kJoinAtEnd, kJoinAtStart, 0}));
    EXPECT_EQ((std::vector<float>{p[0].next_pos[0], p[0].next_pos[1], p[1].prev_pos[0], p[1].prev_pos[1],
                                  p[1].next_pos[0], p[1].next_pos[1], p[2].prev_pos[0], p[2].prev_pos[1]}),
              (std::vector<float>{1, 1, 0, 0, 0, 1, 1, 0}));
}

TEST(PackPolylines, NonFinitePointsFailTheWholeList) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Point2 bad : {Point2{nan, 0}, Point2{0.5f, -inf}}) {
        const std::vector<PolylineDef> defs = {polyline({{0, 0}, {1, 1}}), polyline({{0, 0}, bad})};
        const auto packed = pack_polylines(defs, LineView{64, 64});
        ASSERT_FALSE(packed.ok());
        EXPECT_EQ(packed.error().kind(), ErrorKind::Upload);
    }
    const std::vector<PolylineDef> defs = {polyline({{0, 0}, {nan, 1}})};
    EXPECT_EQ(pack_polylines(defs).error().display(), "Upload error: Polyline has non-finite coordinates: (NaN, 1)");
}

TEST(PackPolylines, AViewCutsSegmentsToItsSidesGrownByTheStrokeWidthAndKeepsTheNumbering) {
    // A 64 x 32 view: 32 and 16 pixels a clip unit; a 4 px stroke is cut 6
    // px out, at x = +-(32 + 6) / 32 and y = +-(16 + 6) / 16.
    const std::vector<PolylineDef> defs = {polyline({{-3e7f, 0}, {0.5f, 0}, {0.5f, 1e20f}}, 4.0f),
                                           polyline({{5, 5}, {6, 6}}, 4.0f)};
    const auto packed = pack_polylines(defs, LineView{64, 32});
    ASSERT_TRUE(packed.ok());
    ASSERT_EQ(packed->size(), 3u);
    const std::vector<LineInstance>& p = *packed;
    EXPECT_FLOAT_EQ(p[0].start_pos[0], -38.0f / 32.0f);
    EXPECT_EQ(p[0].start_pos[1], 0.0f);
    EXPECT_EQ(p[0].end_pos[0], 0.5f);  // an end inside keeps its own value
    EXPECT_EQ(p[1].start_pos[0], 0.5f);
    EXPECT_FLOAT_EQ(p[1].end_pos[1], 22.0f / 16.0f);
    EXPECT_EQ(p[0].joins, kJoinAtEnd);  // the cut ends join nothing
    EXPECT_EQ(p[1].joins, kJoinAtStart);
    // Wholly outside: an empty segment in its place.
    EXPECT_EQ((std::vector<float>{p[2].start_pos[0], p[2].start_pos[1], p[2].end_pos[0], p[2].end_pos[1]}),
              (std::vector<float>(4, 0.0f)));
    // Without a view nothing is cut.
    EXPECT_EQ(pack_polylines(defs)->at(0).start_pos[0], -3e7f);
}

TEST(PackPolylines, AStrokeWiderThanTheViewBecomesABandAcrossItWithItsEnds) {
    // 1e10 px wide, the segment 3 clip units above a 64 x 64 view: every
    // pixel between the butt ends at x = -0.5 and 0.5 is inside it.
    const std::vector<PolylineDef> defs = {polyline({{-0.5f, 3.0f}, {0.5f, 3.0f}}, 1e10f)};
    const LineInstance band = pack_polylines(defs, LineView{64, 64})->at(0);
    const double diagonal = std::hypot(64.0, 64.0);
    EXPECT_FLOAT_EQ(band.width, static_cast<float>(2.0 * (diagonal + 2.0)));
    EXPECT_EQ(band.start_pos[0], -0.5f);
    EXPECT_EQ(band.end_pos[0], 0.5f);
    // The band's edge on the view's side lies beyond the view's far corner
    // (half a diagonal and 2 px from the centre), so its centre line is a
    // band half width further up.
    EXPECT_FLOAT_EQ(band.start_pos[1], static_cast<float>((-(0.5 * diagonal + 2.0) + diagonal + 2.0) / 32.0));
}

class LineRendererTest : public VectorGpuTest {
protected:
    LineRenderer renderer(std::uint32_t samples = 1) {
        auto made = LineRenderer::new_with_sample_count(device(), WGPUTextureFormat_RGBA8Unorm, samples);
        EXPECT_TRUE(made.ok()) << made.error().display();
        return std::move(*made);
    }

    std::vector<LineInstance> instances(std::size_t count, float width = 2.0f) {
        std::vector<LineInstance> out;
        for (std::size_t i = 0; i < count; ++i)
            out.push_back({{0, float(i)}, {10, float(i)}, width, {1, 1, 1, 1}, 4.0f, {0, 0}});
        return out;
    }

    // Draws the instances with the colour pipeline into a cleared W x H
    // target, in pixel coordinates.
    std::vector<std::uint8_t> draw(const std::vector<LineInstance>& lines, std::uint32_t width, std::uint32_t height,
                                   const std::string& name) {
        LineRenderer r = renderer();
        EXPECT_TRUE(r.upload_lines(device(), queue(), lines).ok());
        auto target = create_rgba_target(device(), "test.LineTarget", width, height);
        EXPECT_TRUE(target.ok());
        const float viewport[2] = {float(width), float(height)};
        run_commands([&](const gpu::CommandEncoder& encoder) {
            render_pass(encoder, target->view, {0, 0, 0, 0}, nullptr, [&](gpu::RenderPass& pass) {
                EXPECT_TRUE(r.render(pass, queue(), pixel_transform(width, height), viewport,
                                     static_cast<std::uint32_t>(lines.size()))
                                .ok());
            });
        });
        std::vector<std::uint8_t> pixels = read_rgba(target->texture.texture(), width, height);
        qv::testing::save_test_png(name, pixels, width, height);
        return pixels;
    }
};

TEST_P(LineRendererTest, SampleCountsOtherThanOneOrFourAreRefused) {
    for (const std::uint32_t samples : {0u, 2u, 3u, 8u}) {
        const auto made = LineRenderer::new_with_sample_count(device(), WGPUTextureFormat_RGBA8Unorm, samples);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().display(),
                  "Upload error: LineRenderer sample_count must be 1 or 4, got " + std::to_string(samples));
    }
    for (const std::uint32_t samples : {1u, 4u}) {
        const auto made = LineRenderer::new_with_sample_count(device(), WGPUTextureFormat_RGBA8Unorm, samples);
        ASSERT_TRUE(made.ok());
        EXPECT_TRUE(made->pipeline() && made->pick_pipeline() && made->oit_pipeline());
        EXPECT_EQ(made->instance_buffer(), nullptr);
        EXPECT_EQ(made->instance_capacity(), 0u);
    }
}

TEST_P(LineRendererTest, TheInstanceBufferGrowsToTwiceTheRequestAndIsOtherwiseRewritten) {
    LineRenderer r = renderer();
    ASSERT_TRUE(r.upload_lines(device(), queue(), {}).ok());
    EXPECT_EQ(r.instance_buffer(), nullptr);
    ASSERT_TRUE(r.upload_lines(device(), queue(), instances(10)).ok());
    EXPECT_EQ(r.instance_capacity(), 1024u);
    EXPECT_EQ(gpu::buffer_size(*r.instance_buffer()), 1024u * sizeof(LineInstance));
    const WGPUBuffer first = r.instance_buffer()->get();
    ASSERT_TRUE(r.upload_lines(device(), queue(), instances(600)).ok());
    EXPECT_EQ(r.instance_capacity(), 1024u);
    EXPECT_EQ(r.instance_buffer()->get(), first);  // written in place
    ASSERT_TRUE(r.upload_lines(device(), queue(), instances(1500)).ok());
    EXPECT_EQ(r.instance_capacity(), 3000u);
    EXPECT_EQ(gpu::buffer_size(*r.instance_buffer()), 3000u * sizeof(LineInstance));
    // An empty upload keeps what is there.
    ASSERT_TRUE(r.upload_lines(device(), queue(), {}).ok());
    EXPECT_EQ(r.instance_capacity(), 3000u);
}

TEST_P(LineRendererTest, AWidthBelowOnePixelIsDrawnAtTheLeastWidth) {
    // A horizontal segment on the boundary between rows 7 and 8: with half
    // width 0.5 both rows' centres (0.5 px away) are fully covered and the
    // rows beyond (1.5 px away, at the end of the fade) stay empty. Half
    // width 0.25 would leave them at 1 - smoothstep(0.25) = 0.84.
    const std::uint32_t w = 32, h = 16;
    const std::vector<std::uint8_t> pixels =
        draw({{{4, 8}, {28, 8}, 0.5f, {1, 1, 1, 1}, 4.0f, {0, 0}}}, w, h, "line_least_width");
    auto alpha = [&](std::uint32_t x, std::uint32_t y) { return int(pixels[(y * w + x) * 4 + 3]); };
    for (std::uint32_t x = 6; x < 26; ++x) {
        EXPECT_EQ(alpha(x, 7), 255) << x;
        EXPECT_EQ(alpha(x, 8), 255) << x;
        EXPECT_EQ(alpha(x, 6), 0) << x;
        EXPECT_EQ(alpha(x, 9), 0) << x;
    }
    // The quad ends at the end points: nothing left of x = 4 or right of 28.
    for (std::uint32_t y = 0; y < h; ++y) {
        EXPECT_EQ(alpha(3, y), 0);
        EXPECT_EQ(alpha(28, y), 0);
    }
}

TEST_P(LineRendererTest, AStraightStrokeCoversItsWidthTimesItsLength) {
    // Width 32 and length 40 on a 64 x 64 target: the full-alpha core spans
    // rows 16..47 exactly, the fade adds half a pixel on each side.
    const std::uint32_t w = 64, h = 64;
    const std::vector<std::uint8_t> pixels =
        draw({{{12, 32}, {52, 32}, 32.0f, {0.2f, 0.6f, 1.0f, 1.0f}, 4.0f, {0, 0}}}, w, h, "line_coverage");
    double coverage = 0.0;
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) coverage += pixels[i * 4 + 3] / 255.0;
    const double area = 32.0 * 40.0;
    EXPECT_NEAR(coverage / area, 1.0, 0.05) << "coverage " << coverage;
    std::cout << "stroke coverage: " << coverage << " of area " << area << " (ratio " << coverage / area << ")\n";
    auto at = [&](std::uint32_t x, std::uint32_t y) { return &pixels[(y * w + x) * 4]; };
    // Inside: the colour gamma-encoded with 1/2.2, full alpha.
    const std::uint8_t* centre = at(32, 32);
    EXPECT_NEAR(centre[0], std::pow(0.2, 1 / 2.2) * 255, 1.0);
    EXPECT_NEAR(centre[1], std::pow(0.6, 1 / 2.2) * 255, 1.0);
    EXPECT_EQ(centre[2], 255);
    EXPECT_EQ(centre[3], 255);
    // Rows 14 and 49 lie 17.5 px from the centre line: past the fade.
    for (std::uint32_t x = 14; x < 50; ++x) {
        EXPECT_EQ(at(x, 16)[3], 255) << x;
        EXPECT_EQ(at(x, 47)[3], 255) << x;
        EXPECT_EQ(at(x, 14)[3], 0) << x;
        EXPECT_EQ(at(x, 49)[3], 0) << x;
    }
}

TEST_P(LineRendererTest, RoundCapsFadeTheLastPixelByTheDistanceToTheEndCircle) {
    // Width 8 (h = 4) from x = 4 to x = 28 on the boundary between rows 7
    // and 8. In the columns at either end (centres 0.5 px inside) a
    // fragment at offset o fades by 1 - smoothstep(|(0.5, o)| - h) on top
    // of the edge fade; one column further in nothing changes.
    const std::uint32_t w = 32, h = 16;
    const std::vector<std::uint8_t> pixels =
        draw({{{4, 8}, {28, 8}, 8.0f, {1, 1, 1, 1}, 4.0f, {0, 0}}}, w, h, "line_round_caps");
    auto smooth = [](double x) {
        x = std::clamp(x, 0.0, 1.0);
        return x * x * (3 - 2 * x);
    };
    auto alpha = [&](std::uint32_t x, std::uint32_t y) { return pixels[(y * w + x) * 4 + 3] / 255.0; };
    for (std::uint32_t y = 0; y < h; ++y) {
        const double o = std::abs(double(y) + 0.5 - 8.0);
        const double edge = 1.0 - smooth(o - 4.0);
        const double cap = 1.0 - smooth(std::hypot(0.5, o) - 4.0);
        // The colour pipeline discards alphas below 0.01.
        auto drawn = [](double a) { return a < 0.01 ? 0.0 : a; };
        EXPECT_NEAR(alpha(4, y), drawn(edge * cap), 1.5 / 255) << "start, row " << y;
        EXPECT_NEAR(alpha(27, y), drawn(edge * cap), 1.5 / 255) << "end, row " << y;
        EXPECT_NEAR(alpha(5, y), drawn(edge), 1.5 / 255) << "inside, row " << y;
    }
    // Row 3 lies 4.5 px from the centre line, in the edge fade: at the ends
    // it fades once more, to less than half of what it has inside.
    EXPECT_NEAR(alpha(16, 3), 0.5, 1.5 / 255);
    EXPECT_LT(alpha(4, 3), 0.25);
    EXPECT_LT(alpha(27, 3), 0.25);
}

TEST_P(LineRendererTest, FourSamplesResolveToTheSameStroke) {
    const std::uint32_t w = 32, h = 16;
    LineRenderer r = renderer(4);
    ASSERT_TRUE(r.upload_lines(device(), queue(), {{{{4, 8}, {28, 8}, 4.0f, {1, 1, 1, 1}, 4.0f, {0, 0}}}}).ok());
    gpu::TextureSpec spec = gpu::texture_2d("test.Multisampled", w, h, WGPUTextureFormat_RGBA8Unorm,
                                            WGPUTextureUsage_RenderAttachment);
    spec.samples = 4;
    auto multisampled = gpu::create_texture(device(), spec);
    ASSERT_TRUE(multisampled.ok());
    auto resolved = create_rgba_target(device(), "test.Resolved", w, h);
    ASSERT_TRUE(resolved.ok());
    const float viewport[2] = {float(w), float(h)};
    run_commands([&](const gpu::CommandEncoder& encoder) {
        gpu::RenderPass pass = gpu::begin_render_pass(
            encoder, {.label = "test.MsaaPass",
                      .colors = {{.view = make_view(*multisampled), .resolve_target = resolved->view}}});
        ASSERT_TRUE(r.render(pass, queue(), pixel_transform(w, h), viewport, 1).ok());
    });
    const std::vector<std::uint8_t> pixels = read_rgba(resolved->texture.texture(), w, h);
    qv::testing::save_test_png("line_msaa", pixels, w, h);
    auto alpha = [&](std::uint32_t x, std::uint32_t y) { return int(pixels[(y * w + x) * 4 + 3]); };
    for (std::uint32_t x = 6; x < 26; ++x) {
        for (std::uint32_t y = 6; y < 10; ++y) EXPECT_EQ(alpha(x, y), 255) << x << "," << y;  // within h = 2
        EXPECT_EQ(alpha(x, 3), 0);  // 4.5 px away: past the quad
        EXPECT_EQ(alpha(x, 12), 0);
    }
}

TEST_P(LineRendererTest, PickIdsAreTheBaseIdPlusTheInstance) {
    // Five horizontal segments in rows 2, 6, 10, 14, 18 of a 24 x 24 map.
    const std::uint32_t w = 24, h = 24;
    LineRenderer r = renderer();
    std::vector<LineInstance> lines;
    for (int i = 0; i < 5; ++i)
        lines.push_back({{2, 2.5f + 4 * i}, {22, 2.5f + 4 * i}, 1.0f, {1, 1, 1, 1}, 4.0f, {0, 0}});
    ASSERT_TRUE(r.upload_lines(device(), queue(), lines).ok());
    auto target = create_pick_target(device(), "test.Pick", w, h);
    ASSERT_TRUE(target.ok());
    LineUniform uniform;
    uniform.transform = pixel_transform(w, h);
    uniform.viewport_size[0] = float(w);
    uniform.viewport_size[1] = float(h);
    gpu::write_value(queue(), r.uniform_buffer(), uniform);
    gpu::write_value(queue(), r.pick_uniform_buffer(), PickUniform{1000, {0, 0, 0}});
    run_commands([&](const gpu::CommandEncoder& encoder) {
        render_pass(encoder, target->view, {0, 0, 0, 0}, nullptr, [&](gpu::RenderPass& pass) {
            pass.set_pipeline(r.pick_pipeline());
            pass.set_bind_group(0, r.pick_bind_group());
            pass.set_vertex_buffer(0, *r.instance_buffer());
            pass.draw(4, 5);
        });
    });
    const std::vector<std::uint32_t> ids = read_u32(target->texture.texture(), w, h);
    // Half width 0.5 plus the one-pixel margin: rows within 1.5 px of the
    // centre line, the margin included, carry the id.
    for (int i = 0; i < 5; ++i) {
        const int row = 2 + 4 * i;
        for (std::uint32_t x = 2; x < 22; ++x) {
            EXPECT_EQ(ids[row * w + x], 1000u + i) << x << "," << row;
            EXPECT_EQ(ids[(row + 1) * w + x], 1000u + i);
            EXPECT_EQ(ids[(row - 1) * w + x], 1000u + i);
        }
    }
    EXPECT_EQ(ids[14 * w + 10], 1003u);
    EXPECT_EQ(ids[0 * w + 10], 0u);   // 2 px above the first segment
    EXPECT_EQ(ids[10 * w + 0], 0u);   // left of every segment
}

TEST_P(LineRendererTest, TheTransparencyPipelineAccumulatesAlphaWeightedColour) {
    const std::uint32_t w = 16, h = 16;
    LineRenderer r = renderer();
    ASSERT_TRUE(r.upload_lines(device(), queue(),
                               {{{{2, 8}, {14, 8}, 4.0f, {0.2f, 0.4f, 0.8f, 0.5f}, 4.0f, {0, 0}}}})
                    .ok());
    auto oit = WeightedOIT::create(device(), w, h, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(oit.ok()) << oit.error().display();
    LineUniform uniform;
    uniform.transform = pixel_transform(w, h);
    uniform.viewport_size[0] = float(w);
    uniform.viewport_size[1] = float(h);
    gpu::write_value(queue(), r.uniform_buffer(), uniform);
    run_commands([&](const gpu::CommandEncoder& encoder) {
        gpu::RenderPass pass = oit->begin_accumulation_timed(encoder, std::nullopt);
        pass.set_pipeline(r.oit_pipeline());
        pass.set_bind_group(0, r.bind_group());
        pass.set_vertex_buffer(0, *r.instance_buffer());
        pass.draw(4, 1);
    });
    const auto accumulated = read_accumulation(*oit);
    qv::testing::save_test_png("line_oit_accumulation", testing::picture_of(accumulated.accum, true), w, h);
    for (std::uint32_t x = 3; x < 13; ++x) {
        for (std::uint32_t y : {7u, 8u}) {  // rows whose centres lie 0.5 px from the centre line
            const testing::Rgba32 a = accumulated.accum[y * w + x];
            EXPECT_NEAR(a.r, 0.1f, 1e-3f);
            EXPECT_NEAR(a.g, 0.2f, 1e-3f);
            EXPECT_NEAR(a.b, 0.4f, 1e-3f);
            EXPECT_NEAR(a.a, 0.5f, 1e-3f);
            EXPECT_NEAR(accumulated.reveal[y * w + x].r, 0.5f, 1e-3f);
        }
        // Untouched rows keep the clears.
        EXPECT_EQ(accumulated.accum[1 * w + x].a, 0.0f);
        EXPECT_EQ(accumulated.reveal[1 * w + x].r, 1.0f);
    }
}

QV_VECTOR_TEST_ON_VULKAN(LineRendererTest);

}  // namespace
}  // namespace qv::render::vector::line_test
