// A depth attachment decides which of two overlapping triangles is seen,
// whatever order they are drawn in.
#include "gpu/webgpu/texture_readback.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

// Vertices 0-2: a red triangle at depth 0.2 covering the left half.
// Vertices 3-5: a green triangle at depth 0.8 covering everything.
constexpr std::string_view kTwoTriangles = R"(
struct Vertex {
    @builtin(position) position: vec4<f32>,
    @location(0) color: vec4<f32>,
}

@vertex
fn vs(@builtin(vertex_index) i: u32) -> Vertex {
    var near_left = array<vec2<f32>, 3>(vec2(0.0, -3.0), vec2(0.0, 3.0), vec2(-3.0, 0.0));
    var far_all = array<vec2<f32>, 3>(vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    var out: Vertex;
    if (i < 3u) {
        out.position = vec4(near_left[i], 0.2, 1.0);
        out.color = vec4(1.0, 0.0, 0.0, 1.0);
    } else {
        out.position = vec4(far_all[i - 3u], 0.8, 1.0);
        out.color = vec4(0.0, 1.0, 0.0, 1.0);
    }
    return out;
}

@fragment
fn fs(in: Vertex) -> @location(0) vec4<f32> {
    return in.color;
}
)";

using DepthTest = GpuTest;

// The near triangle's right edge lies at clip x = 0, which is the boundary between pixel columns 3
// and 4. Pixel centres sit at 3.5 and 4.5, so no sample falls on the edge and each column has one
// definite colour. An odd width would put a column's centre on it.
TEST_P(DepthTest, NearerTriangleWinsInEitherDrawOrder) {
    constexpr std::uint32_t kWidth = 8, kHeight = 4;
    Texture color = make_texture(kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm,
                                 WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
    // The depth texture matches the colour target's size, as attachments of one pass must. It is
    // never read back, so it needs no CopySrc.
    Texture depth = make_texture(kWidth, kHeight, WGPUTextureFormat_Depth32Float, WGPUTextureUsage_RenderAttachment);
    TextureView color_view = make_view(color);
    TextureView depth_view = make_view(depth);
    ShaderModule shader = make_shader(kTwoTriangles);
    // The depth format given here must equal that of the attachment used in the pass, or the
    // pipeline is incompatible with it.
    RenderPipeline pipeline = make_render_pipeline(shader, WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_Depth32Float);

    const std::vector<std::uint8_t> red{255, 0, 0, 255}, green{0, 255, 0, 255};
    struct Order {
        const char* name;
        std::uint32_t first_vertex, second_vertex;
    };
    // Near first is the case that needs the depth test: without it the green triangle, drawn last,
    // would cover the red one. Far first would look right even by plain overdrawing, but fails if
    // the comparison is reversed.
    for (const Order& order : {Order{"near first", 0, 3}, Order{"far first", 3, 0}}) {
        SCOPED_TRACE(order.name);
        run_commands([&](const CommandEncoder& encoder) {
            render_pass(encoder, color_view, {0, 0, 0, 1}, &depth_view, [&](RenderPass& pass) {
                pass.set_pipeline(pipeline);
                // `vertex_index` counts from the first vertex, so 0 yields indices 0 to 2, the red
                // triangle, and 3 yields 3 to 5, the green one.
                pass.draw(3, 1, order.first_vertex, 0);
                pass.draw(3, 1, order.second_vertex, 0);
            });
        });
        auto pixels = read_texture(device(), queue(), color, 4);
        ASSERT_TRUE(pixels.ok()) << pixels.error().display();
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                // Pixel (5, 2) starts at byte (2 * 8 + 5) * 4 = 84.
                const auto at = pixels->begin() + (y * kWidth + x) * 4;
                EXPECT_EQ(std::vector<std::uint8_t>(at, at + 4), x < kWidth / 2 ? red : green)
                    << "pixel " << x << "," << y;
            }
    }
}

QV_GPU_TEST_ON_BACKENDS(DepthTest);

}  // namespace
}  // namespace qv::gpu::testing
