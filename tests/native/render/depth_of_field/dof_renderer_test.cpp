// Depth of field on a real device. The inputs are analytic: a grey image
// and a depth image written by the test, the lens set so that the blur of
// each depth is known in pixels. The pictures are checked where the
// geometry says they must show: edges in focus stay steps, edges far away
// spread over their circle of confusion in both directions, and the gather
// uses exactly the taps its quality names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/depth_of_field/gpu/dof_renderer.hpp"
#include "render/depth_of_field/dof_sample_sets.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/fullscreen.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "support/gpu_fixture.hpp"
#include "support/test_pictures.hpp"
#include "foundation/util/half_float.hpp"

namespace qv::render::depth_of_field {
namespace {

using gpu::testing::GpuTest;

constexpr std::uint32_t kW = 96;
constexpr std::uint32_t kH = 64;

// A grey image or a depth image, row by row from the top.
using Plane = std::vector<float>;

Plane make_plane(const std::function<float(int, int)>& f) {
    Plane p(kW * kH);
    for (int y = 0; y < int(kH); ++y)
        for (int x = 0; x < int(kW); ++x) p[y * kW + x] = f(x, y);
    return p;
}

float at(const Plane& p, int x, int y) {
    return p[std::clamp(y, 0, int(kH) - 1) * kW + std::clamp(x, 0, int(kW) - 1)];
}

// Deterministic noise in steps of 1/255, as the RGBA8 input holds it.
float noise(int x, int y) {
    std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return float(h % 256u) / 255.0f;
}

// The lens of these tests: distances in [0, 1] (what a depth target holds),
// focused at 0.25; the scale makes a point at distance 1 blur over
// `far_coc` pixels.
DofUniforms lens(DofQuality quality, float far_coc) {
    DofUniforms u = initial_dof_uniforms(quality, kW, kH);
    u.focus_distance = 0.25f;
    u.focal_length = 0.05f;
    u.aperture = 0.1f;
    u.blur_radius_scale = 1.0f;
    u.blur_radius_scale = far_coc / circle_of_confusion(u, 1.0f);
    return u;
}

// The host's reading of the shader's colour input: bilinear and clamped,
// as the sampler gives it.
float bilinear(const Plane& img, float u, float v) {
    const float x = u * kW - 0.5f, y = v * kH - 0.5f;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    const float top = at(img, x0, y0) * (1 - fx) + at(img, x0 + 1, y0) * fx;
    const float bottom = at(img, x0, y0 + 1) * (1 - fx) + at(img, x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}
// The gathered blur at a pixel over the given taps (radius units), for
// inputs at one distance throughout: there every tap inside the frame
// weighs alike. (Across distances, the silhouette test below says what a
// person sees.)
float gathered(const Plane& img, const Plane& depth, const DofUniforms& u, int x, int y,
               const std::vector<Offset>& taps) {
    const float cu = (x + 0.5f) / kW, cv = (y + 0.5f) / kH;
    const float d = at(depth, x, y);
    const float coc = circle_of_confusion(u, d);
    const float base = at(img, x, y);
    if (coc < 0.5f) return base;
    float sum = 0, weights = 0;
    for (const Offset& o : taps) {
        const float tu = cu + o[0] * coc / kW, tv = cv + o[1] * coc / kH;
        if (tu < 0 || tu > 1 || tv < 0 || tv > 1) continue;
        sum += bilinear(img, tu, tv);
        weights += 1.0f;
    }
    const float blur = weights > 0 ? sum / weights : 0.0f;
    const float t = std::clamp((coc - 0.5f) / 2.0f, 0.0f, 1.0f);
    return base + (blur - base) * t;
}

std::vector<Offset> as_vector(std::span<const Offset> taps) { return {taps.begin(), taps.end()}; }

// Taps turned counter-clockwise by `angle`, as the bokeh rotation turns them.
std::vector<Offset> turned(std::vector<Offset> taps, float angle) {
    for (Offset& o : taps)
        o = {o[0] * std::cos(angle) - o[1] * std::sin(angle), o[0] * std::sin(angle) + o[1] * std::cos(angle)};
    return taps;
}

class DofRendererTest : public GpuTest {
protected:
    struct Inputs {
        gpu::Texture color, depth;
    };

    Inputs upload(const Plane& grey, const Plane& depth) {
        Inputs in;
        in.color = make_texture(kW, kH, WGPUTextureFormat_RGBA8Unorm,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        std::vector<std::uint8_t> rgba(kW * kH * 4);
        for (std::size_t i = 0; i < grey.size(); ++i) {
            const auto b = std::uint8_t(std::lround(std::clamp(grey[i], 0.0f, 1.0f) * 255.0f));
            rgba[i * 4 + 0] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = b;
            rgba[i * 4 + 3] = 255;
        }
        gpu::write_texture(queue(), {in.color}, rgba, {0, kW * 4, kH}, {kW, kH, 1});

        // A depth target can only be drawn into: the distances go through
        // an R32F image that a full-screen pass writes as fragment depth.
        const gpu::Texture source = make_texture(kW, kH, WGPUTextureFormat_R32Float,
                                                 WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        gpu::write_texture(queue(), {source}, gpu::bytes_of(std::span<const float>(depth)), {0, kW * 4, kH},
                           {kW, kH, 1});
        in.depth = make_texture(kW, kH, WGPUTextureFormat_Depth32Float,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
        auto layout = gpu::create_bind_group_layout(
            device(), "test depth source",
            {gpu::texture_layout_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_UnfilterableFloat,
                                       WGPUTextureViewDimension_2D)});
        EXPECT_TRUE(layout.ok());
        auto pipeline_layout = gpu::create_pipeline_layout(device(), "test depth fill", {&*layout});
        const gpu::ShaderModule module = make_shader(gpu::fullscreen_wgsl(R"(
@group(0) @binding(0) var source: texture_2d<f32>;
@fragment
fn fill_depth(v: FullscreenVertex) -> @builtin(frag_depth) f32 {
    return textureLoad(source, vec2<i32>(v.position.xy), 0).r;
}
)"));
        gpu::RenderPipelineSpec spec;
        spec.label = "test depth fill";
        spec.layout = *pipeline_layout;
        spec.vertex = {module, std::string(gpu::kFullscreenVertexEntry), {}};
        spec.fragment = gpu::ShaderStage{module, "fill_depth", {}};
        gpu::DepthStencilState depth_state;
        depth_state.depth_compare = WGPUCompareFunction_Always;
        spec.depth_stencil = depth_state;
        auto pipeline = gpu::create_render_pipeline(device(), spec);
        EXPECT_TRUE(pipeline.ok()) << pipeline.error().message();
        auto group = gpu::create_bind_group(device(), "test depth source", *layout, {gpu::view_entry(0, make_view(source))});
        EXPECT_TRUE(group.ok());
        run_commands([&](const gpu::CommandEncoder& encoder) {
            gpu::RenderPassSpec pass_spec;
            pass_spec.label = "test depth fill";
            pass_spec.depth = gpu::DepthAttachment{make_view(in.depth)};
            gpu::RenderPass pass = gpu::begin_render_pass(encoder, pass_spec);
            pass.set_pipeline(*pipeline);
            pass.set_bind_group(0, *group);
            pass.draw(3);
            pass.end();
        });
        return in;
    }

    // Runs the renderer over the inputs; the red channel of its output.
    Plane blur(DofRenderer& dof, const Inputs& in) {
        EXPECT_TRUE(dof.create_bind_group(device(), make_view(in.color), make_view(in.depth),
                                          dof.output_storage_view())
                        .ok());
        run_commands([&](const gpu::CommandEncoder& encoder) { EXPECT_TRUE(dof.run(queue(), encoder).ok()); });
        return read_output(dof);
    }

    Plane read_output(const DofRenderer& dof, std::vector<float>* rgb = nullptr) {
        auto bytes = gpu::read_texture(device(), queue(), dof.output_texture(), 8);
        EXPECT_TRUE(bytes.ok());
        Plane red(kW * kH, -1.0f);
        if (!bytes.ok()) return red;
        const std::vector<float> rgba = foundation::util::halves_to_floats(*bytes);
        if (rgb) rgb->assign(kW * kH * 3, 0.0f);
        for (std::size_t i = 0; i < red.size(); ++i) {
            red[i] = rgba[i * 4];
            if (rgb)
                for (int c = 0; c < 3; ++c) (*rgb)[i * 3 + c] = rgba[i * 4 + c];
        }
        return red;
    }

    void save(const std::string& name, const std::function<std::array<float, 3>(std::size_t)>& pixel) {
        std::vector<std::uint8_t> rgba(kW * kH * 4);
        for (std::size_t i = 0; i < kW * kH; ++i) {
            const auto p = pixel(i);
            for (int c = 0; c < 3; ++c)
                rgba[i * 4 + c] = std::uint8_t(std::lround(std::clamp(p[c], 0.0f, 1.0f) * 255.0f));
            rgba[i * 4 + 3] = 255;
        }
        ::qv::testing::save_test_png(name + "_" + std::string(display_name(GetParam())), rgba, kW, kH);
    }
    void save_grey(const std::string& name, const Plane& p) {
        save(name, [&](std::size_t i) { return std::array<float, 3>{p[i], p[i], p[i]}; });
    }
};

// The upper half lies at the focus distance, the lower half far away
// (distance 1, a 6-pixel blur). A vertical edge at x = 48 crosses both; a
// horizontal edge at y = 56 runs through the far half only.
constexpr int kEdgeX = 48;
constexpr int kEdgeY = 56;
constexpr int kFocusRows = 32;
constexpr float kFarCoc = 6.0f;

TEST_P(DofRendererTest, FarEdgesSpreadOverTheirBlurWhileTheFocalEdgeStaysAStep) {
    const Plane grey = make_plane([](int x, int y) { return (x >= kEdgeX || y >= kEdgeY) ? 1.0f : 0.0f; });
    const Plane depth = make_plane([](int, int y) { return y < kFocusRows ? 0.25f : 1.0f; });
    const Inputs in = upload(grey, depth);
    save_grey("dof_edges_input", grey);

    const struct {
        const char* name;
        DofMethod method;
    } cases[] = {{"gather", DofMethod::Gather}, {"separable", DofMethod::Separable}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto created = DofRenderer::create(device(), kW, kH, DofQuality::Low);
        ASSERT_TRUE(created.ok()) << created.error().message();
        DofRenderer& dof = *created;
        dof.uniforms() = lens(DofQuality::Low, kFarCoc);
        dof.set_method(c.method);
        const float coc = circle_of_confusion(dof.uniforms(), 1.0f);
        ASSERT_NEAR(coc, kFarCoc, 1e-4f);
        ASSERT_EQ(circle_of_confusion(dof.uniforms(), 0.25f), 0.0f);
        const Plane out = blur(dof, in);
        save_grey(std::string("dof_edges_") + c.name, out);

        // In focus: every pixel is the input's, so the edge is a step.
        for (int y : {4, 16, 26})
            for (int x = 0; x < int(kW); ++x)
                ASSERT_NEAR(out[y * kW + x], grey[y * kW + x], 1e-3f) << "focal row " << y << ", x " << x;

        // Far away, across the vertical edge (row 44 keeps every tap in the
        // far half): untouched beyond the blur, graded within it, rising
        // from black to white over about 2 × CoC pixels.
        const int row = 44;
        const float* r = &out[row * kW];
        int first = -1, last = -1;
        for (int x = 0; x < int(kW); ++x) {
            if (x > 0) {
                EXPECT_GE(r[x], r[x - 1] - 0.01f) << "x " << x;
            }
            if (r[x] > 0.01f && r[x] < 0.99f) {
                if (first < 0) first = x;
                last = x;
            }
        }
        EXPECT_LT(r[kEdgeX - int(coc) - 2], 0.01f);
        EXPECT_GT(r[kEdgeX + int(coc) + 1], 0.99f);
        for (int x : {kEdgeX - 2, kEdgeX - 1, kEdgeX, kEdgeX + 1}) {
            EXPECT_GT(r[x], 0.05f) << "x " << x;
            EXPECT_LT(r[x], 0.95f) << "x " << x;
        }
        EXPECT_GE(first, kEdgeX - int(coc) - 1);
        EXPECT_LE(first, kEdgeX - int(coc) + 2);
        EXPECT_GE(last, kEdgeX + int(coc) - 3);
        EXPECT_LE(last, kEdgeX + int(coc));

        // Far away, across the horizontal edge at column 20: blurred
        // vertically too (the second separable pass blurs the first's
        // result, not the sharp input).
        const int column = 20;
        EXPECT_LT(out[(kEdgeY - int(coc) - 2) * kW + column], 0.01f);
        for (int y : {kEdgeY - 2, kEdgeY - 1, kEdgeY, kEdgeY + 1}) {
            EXPECT_GT(out[y * kW + column], 0.05f) << "y " << y;
            EXPECT_LT(out[y * kW + column], 0.95f) << "y " << y;
        }
    }
}

TEST_P(DofRendererTest, GatherTakesTheTapsItsQualityNames) {
    const Plane grey = make_plane(noise);
    const Plane depth = make_plane([](int, int) { return 1.0f; });
    const Inputs in = upload(grey, depth);
    save_grey("dof_noise_input", grey);

    const struct {
        const char* name;
        DofQuality quality;
        std::uint32_t sample_count;
        std::vector<Offset> taps, wrong_taps;
        float rotation = 0.0f;
    } cases[] = {
        {"low_8", DofQuality::Low, 8, as_vector(poisson_taps(8)), as_vector(kPoissonDisc16)},
        {"low_8_turned", DofQuality::Low, 8, turned(as_vector(poisson_taps(8)), 1.2f), as_vector(poisson_taps(8)),
         1.2f},
        // 24 samples at quality 1: the first 24 points of the 32-point disc.
        {"medium_24", DofQuality::Medium, 24, as_vector(poisson_taps(24)), as_vector(kPoissonDisc32)},
        // Ultra: four hexagon rings, 25 taps.
        {"ultra", DofQuality::Ultra, 32, hexagon_taps(3), hexagon_taps(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto created = DofRenderer::create(device(), kW, kH, c.quality);
        ASSERT_TRUE(created.ok()) << created.error().message();
        DofRenderer& dof = *created;
        dof.uniforms() = lens(c.quality, 5.3f);
        dof.uniforms().sample_count = c.sample_count;
        dof.uniforms().bokeh_rotation = c.rotation;
        const Plane out = blur(dof, in);
        save_grey(std::string("dof_noise_") + c.name, out);
        float worst = 0, wrong_worst = 0;
        for (int y = 0; y < int(kH); ++y)
            for (int x = 0; x < int(kW); ++x) {
                const float got = out[y * kW + x];
                worst = std::max(worst, std::fabs(got - gathered(grey, depth, dof.uniforms(), x, y, c.taps)));
                wrong_worst =
                    std::max(wrong_worst, std::fabs(got - gathered(grey, depth, dof.uniforms(), x, y, c.wrong_taps)));
            }
        EXPECT_LT(worst, 0.02f);
        EXPECT_GT(wrong_worst, 0.08f);
    }
}

TEST_P(DofRendererTest, BlurBelowHalfAPixelCopiesThePixel) {
    const Plane grey = make_plane(noise);
    const Plane depth = make_plane([](int, int) { return 1.0f; });
    const Inputs in = upload(grey, depth);
    const struct {
        const char* name;
        DofMethod method;
        float coc;
    } cases[] = {{"gather 0.45", DofMethod::Gather, 0.45f},
                 {"separable 0.45", DofMethod::Separable, 0.45f},
                 {"gather 1.5", DofMethod::Gather, 1.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto created = DofRenderer::create(device(), kW, kH, DofQuality::Low);
        ASSERT_TRUE(created.ok());
        created->uniforms() = lens(DofQuality::Low, c.coc);
        created->set_method(c.method);
        const Plane out = blur(*created, in);
        int changed = 0;
        float worst = 0;
        for (int y = 0; y < int(kH); ++y)
            for (int x = 0; x < int(kW); ++x) {
                const float got = out[y * kW + x];
                changed += std::fabs(got - grey[y * kW + x]) > 1e-3f;
                worst = std::max(worst, std::fabs(got - gathered(grey, depth, created->uniforms(), x, y,
                                                                  as_vector(poisson_taps(8)))));
            }
        if (c.coc < 0.5f) {
            EXPECT_EQ(changed, 0);
        } else {
            // Halfway between the pixel and its blur.
            EXPECT_GT(changed, int(kW * kH) / 2);
            EXPECT_LT(worst, 0.02f);
        }
    }
}

TEST_P(DofRendererTest, FieldViewPaintsNearInFocusAndFarBands) {
    // Focus at 0.5, near range and far range 0.25: bands of distance across
    // the frame, two of them exactly on the field limits.
    const float bands[] = {0.2f, 0.25f, 0.5f, 0.75f, 0.8f};
    const std::array<float, 3> colours[] = {{1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}};
    const int band_width = int(kW) / 5;
    const Plane depth = make_plane([&](int x, int) { return bands[std::min(x / band_width, 4)]; });
    const Inputs in = upload(make_plane(noise), depth);
    auto created = DofRenderer::create(device(), kW, kH, DofQuality::Medium);
    ASSERT_TRUE(created.ok());
    DofRenderer& dof = *created;
    dof.uniforms().focus_distance = 0.5f;
    dof.uniforms().near_transition_range = 0.25f;
    dof.uniforms().far_transition_range = 0.25f;
    dof.uniforms().debug_mode = static_cast<std::uint32_t>(DofDebugView::Fields);
    blur(dof, in);
    std::vector<float> rgb;
    read_output(dof, &rgb);
    save("dof_fields", [&](std::size_t i) { return std::array<float, 3>{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]}; });
    for (int b = 0; b < 5; ++b)
        for (int x : {b * band_width + 1, b * band_width + band_width / 2, b * band_width + band_width - 2})
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(rgb[(32 * kW + x) * 3 + c], colours[b][c]) << "band " << bands[b] << ", x " << x;
}

TEST_P(DofRendererTest, TiltedLensMovesTheFocusAcrossTheFrame) {
    // Everything lies at the focus distance; turning the lens about the
    // vertical axis pulls the focus nearer on the left, pushes it further on
    // the right, and leaves the middle column sharp. The CoC view shows it.
    const Plane depth = make_plane([](int, int) { return 0.25f; });
    const Inputs in = upload(make_plane(noise), depth);
    auto created = DofRenderer::create(device(), kW, kH, DofQuality::Low);
    ASSERT_TRUE(created.ok());
    DofRenderer& dof = *created;
    dof.uniforms() = lens(DofQuality::Low, 4.0f);
    dof.uniforms().blur_radius_scale *= 20.0f;
    dof.uniforms().tilt_yaw = 0.4f;
    dof.uniforms().debug_mode = static_cast<std::uint32_t>(DofDebugView::CircleOfConfusion);
    const Plane out = blur(dof, in);
    save_grey("dof_tilted_coc", out);
    for (int x = 0; x < int(kW); ++x) {
        const float u = (x + 0.5f) / kW;
        const float focus = 0.25f + 0.25f * ((u - 0.5f) * 2.0f * std::tan(0.4f)) * 0.5f;
        const float want = circle_of_confusion(dof.uniforms(), 0.25f, focus) / dof.uniforms().max_blur_radius;
        EXPECT_NEAR(out[10 * kW + x], want, 0.01f) << "x " << x;
        EXPECT_NEAR(out[50 * kW + x], want, 0.01f) << "x " << x;
    }
    EXPECT_LT(out[10 * kW + kW / 2], 0.05f);
    EXPECT_GT(out[10 * kW + 2], 0.5f);
    EXPECT_GT(out[10 * kW + kW - 3], 0.3f);
}

// A white surface in front of a black one far away (6-pixel blur), the
// silhouette a vertical line at x = 48, with the near surface on either
// side of it: a tap pattern or a footprint that leaned to one side would
// make the two mirrored pictures differ.
TEST_P(DofRendererTest, GatherFadesANearSilhouetteOverItsOwnBlur) {
    const struct {
        const char* name;
        float near_distance;
    } cases[] = {{"blurred", 0.18f}, {"sharp", 0.25f}};
    for (const auto& c : cases) {
        // Per side, the middle row from the far surface towards the near one.
        std::vector<float> profiles[2];
        float coc = 0.0f;
        for (const bool near_on_left : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (near_on_left ? " left" : " right"));
            auto near = [&](int x) { return near_on_left ? x < kEdgeX : x >= kEdgeX; };
            const Inputs in = upload(make_plane([&](int x, int) { return near(x) ? 1.0f : 0.0f; }),
                                     make_plane([&](int x, int) { return near(x) ? c.near_distance : 1.0f; }));
            auto created = DofRenderer::create(device(), kW, kH, DofQuality::Medium);
            ASSERT_TRUE(created.ok()) << created.error().message();
            DofRenderer& dof = *created;
            dof.uniforms() = lens(DofQuality::Medium, kFarCoc);
            coc = circle_of_confusion(dof.uniforms(), c.near_distance);
            const Plane out = blur(dof, in);
            save_grey(std::string("dof_silhouette_") + c.name + (near_on_left ? "_left" : "_right"), out);

            std::vector<float>& profile = profiles[near_on_left ? 0 : 1];
            const int row = int(kH) / 2;
            for (int i = 0; i < int(kW); ++i) {
                const int x = near_on_left ? int(kW) - 1 - i : i;
                const float from_edge = near_on_left ? kEdgeX - (x + 0.5f) : (x + 0.5f) - kEdgeX;  // < 0 far
                const float got = out[row * kW + x];
                // One ramp: no step back, so no line apart from the edge.
                if (!profile.empty()) {
                    EXPECT_GE(got, profile.back() - 0.01f) << "x " << x;
                }
                profile.push_back(got);
                if (from_edge < -(coc + 1.5f)) {
                    // Black beyond the near surface's blur, however far the
                    // far surface's own blur reaches.
                    EXPECT_EQ(got, 0.0f) << "x " << x;
                } else if (from_edge > coc + 1.5f) {
                    EXPECT_NEAR(got, 1.0f, 1e-3f) << "x " << x;
                }
            }
        }
        SCOPED_TRACE(c.name);
        // The pixels on either side of the silhouette, from the far one.
        const float outer = profiles[0][kW - kEdgeX - 1], inner = profiles[0][kW - kEdgeX];
        if (coc < 0.5f) {
            // In focus: the near surface is copied and does not bleed into
            // the blurred surface behind it.
            EXPECT_EQ(outer, 0.0f);
            EXPECT_NEAR(inner, 1.0f, 1e-3f);
        } else {
            ASSERT_GT(coc, 2.5f);
            // Graded on both sides, about halfway at the silhouette.
            EXPECT_GT(outer, 0.25f);
            EXPECT_LT(outer, 0.5f);
            EXPECT_GT(inner, 0.5f);
            EXPECT_LT(inner, 0.75f);
        }
        for (std::size_t i = 0; i < profiles[0].size(); ++i)
            EXPECT_NEAR(profiles[0][i], profiles[1][i], 0.1f) << "pixel " << i << " from the far border";
    }
}

TEST_P(DofRendererTest, ResizeRemakesTheImagesAndWantsNewBindGroups) {
    auto created = DofRenderer::create(device(), kW, kH, DofQuality::High);
    ASSERT_TRUE(created.ok());
    DofRenderer& dof = *created;
    const Inputs in = upload(make_plane(noise), make_plane([](int, int) { return 1.0f; }));
    ASSERT_TRUE(dof.create_bind_group(device(), make_view(in.color), make_view(in.depth), dof.output_storage_view()).ok());
    ASSERT_TRUE(dof.has_bind_group());
    // A refused size keeps the images, the block and the groups.
    auto refused = dof.resize(device(), 0, 24);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(gpu::texture_facts(dof.output_texture()).size, (gpu::Extent3D{kW, kH, 1}));
    EXPECT_EQ(dof.uniforms().screen_size[0], float(kW));
    EXPECT_TRUE(dof.has_bind_group());
    ASSERT_TRUE(dof.resize(device(), 40, 24).ok());
    EXPECT_FALSE(dof.has_bind_group());
    EXPECT_EQ(gpu::texture_facts(dof.output_texture()).size, (gpu::Extent3D{40, 24, 1}));
    EXPECT_EQ(dof.uniforms().screen_size[0], 40.0f);
    EXPECT_EQ(dof.uniforms().inv_screen_size[1], 1.0f / 24.0f);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "unbound");
    auto r = dof.run(queue(), encoder);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "depth of field has no bind group");
}

QV_GPU_TEST_ON_BACKENDS(DofRendererTest);

}  // namespace
}  // namespace qv::render::depth_of_field
