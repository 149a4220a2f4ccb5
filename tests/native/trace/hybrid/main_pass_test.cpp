// The kernel's `main` entry point on the GPU, each pixel predicted from the
// geometry: the camera ray is rebuilt on the CPU from the same per-pixel
// random numbers and tent jitter, so the shade, depth and hit/miss of every
// pixel can be computed here and compared.
#include "trace/hybrid/main_pass.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/memory/registry.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "mesh/sdf/sdf_scene.hpp"
#include "shaders/hybrid_sources.hpp"
#include "trace/hybrid/half_blocks.hpp"
#include "trace/hybrid/readbacks.hpp"
#include "trace/hybrid/sdf_kernel.hpp"

namespace qv::trace::hybrid {
namespace {

using trace::aov::AovKind;

// Tangent of half the vertical field of view. pixel_ray() uses it directly, while view_inputs()
// gives the kernel the matching angle, 2 * atan(0.3) or about 0.583 radians, so both sides must
// keep reading this one constant.
constexpr float kMainTanHalfFov = 0.3f;
constexpr float kMainCameraZ = 5.0f;

// The kernel's camera ray of pixel (x, y), in doubles from the f32 jitter.
struct PixelRay {
    double d[3];
};

// One xorshift step: it advances s in place and scales the new state by 2^-32. States at the very
// top of the range round up to 2^32 as a float, so the result can be exactly 1. A zero state would
// stay zero.
float main_xorshift(std::uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<float>(s) / 4294967296.0f;
}

// Equals 0.5 * (1 + |2u - 1|): u = 0.5 gives 0.5, u = 0.25 and u = 0.75 both give 0.75, and u = 0
// gives 1. It stays in f32 because the prediction has to start from the kernel's own jitter
// values.
float main_tent(float u) {
    const float t = 2.0f * u - 1.0f;
    return t < 0.0f ? 0.5f * (1.0f - t) : 0.5f * (1.0f + t);
}

// Maps the jittered pixel onto a plane one unit ahead of the camera and normalises. With w = 4, x
// = 1 and jx = 0.5, (1 + 0.5 + 0.5) / 4 * 2 - 1 = 0, a ray with no sideways part. The fixed -1 in
// z relies on the camera axes set in view_inputs(); a turned camera would need its basis applied
// here.
PixelRay pixel_ray(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    // The products wrap modulo 2^32, which unsigned arithmetic defines. The x jitter must be drawn
    // before the y jitter: each draw moves s on, so swapping them would predict another ray.
    std::uint32_t s = seed ^ (x * 1664525u) ^ (y * 1013904223u);
    const double jx = main_tent(main_xorshift(s));
    const double jy = main_tent(main_xorshift(s));
    const double aspect = double(w) / h;
    const double u = ((x + 0.5 + jx) / w * 2.0 - 1.0) * kMainTanHalfFov * aspect;
    // Rows count downwards while v points up, hence the flip: y = 0 with h = 4 and jy = 0.5 gives
    // 0.75 * 2 - 1 = 0.5, so v = 0.15.
    const double v = ((1.0 - (y + 0.5 + jy) / h) * 2.0 - 1.0) * kMainTanHalfFov;
    const double n = std::sqrt(u * u + v * v + 1.0);
    return {{u / n, v / n, -1.0 / n}};
}

// The common starting point of the tests: a camera on the +z axis looking down -z, with the light
// direction pointing back at it. Mesh counts are left for run() to fill in, and tests that want
// AOVs or a certain lighting model set those fields themselves.
MainPassInputs view_inputs(std::uint32_t w, std::uint32_t h, TraversalMode mode) {
    MainPassInputs inputs;
    FrameUniforms& u = inputs.uniforms;
    u.width = u.full_width = w;
    u.height = u.full_height = h;
    u.cam_origin = {0.0f, 0.0f, kMainCameraZ};
    u.cam_fov_y = 2.0f * std::atan(kMainTanHalfFov);
    u.cam_right = {1.0f, 0.0f, 0.0f};
    u.cam_up = {0.0f, 1.0f, 0.0f};
    u.cam_forward = {0.0f, 0.0f, -1.0f};
    u.cam_aspect = float(w) / float(h);
    // Seeds the per-pixel random numbers, so predictions must pass this same value to pixel_ray();
    // the sphere test repeats it as a literal.
    u.seed_hi = 12345;
    inputs.lighting.light_dir = {0.0f, 0.0f, 1.0f};
    inputs.lighting.light_color = {1.0f, 0.95f, 0.8f};
    inputs.lighting.ambient_color = {0.1f, 0.12f, 0.15f};
    inputs.counts.traversal_mode = static_cast<std::uint32_t>(mode);
    // The textures start out as large as the frame. Tests overwrite these two fields when the two
    // sizes should differ.
    inputs.texture_width = w;
    inputs.texture_height = h;
    return inputs;
}

// A triangle at z = 0 facing the camera, wider than the view.
HybridScene facing_triangle(std::vector<std::uint32_t> indices) {
    // From 5 units away the view reaches 1.5 units above and below the axis at z = 0, where the
    // triangle still extends 4.25 units to each side, so jitter cannot carry a ray over an edge.
    // The indices come from the caller so that malformed lists can be tried on the same vertices.
    HybridScene scene;
    HybridMesh mesh;
    mesh.vertices = {{{-10.0f, -10.0f, 0.0f}, 0.0f}, {{10.0f, -10.0f, 0.0f}, 0.0f}, {{0.0f, 10.0f, 0.0f}, 0.0f}};
    mesh.indices = std::move(indices);
    scene.mesh = std::move(mesh);
    return scene;
}

// What run() read back. An early failure in run() returns it empty, so check a size before
// indexing. The tests index aov_bytes by position: 0 albedo, 1 normal, 2 depth, 4 indirect light,
// 6 visibility.
struct Frame {
    std::vector<float> colour;  // RGBA per texel
    std::vector<std::vector<std::uint8_t>> aov_bytes;  // raw rows, in kind order
};

// The parameterised fixtures below derive from this class and share its single static tracer slot.
// That works because gtest runs suites one after another: each suite fills the slot on set-up and
// empties it on tear-down.
class HybridMainPass : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto made = HybridPathTracer::create();
        ASSERT_TRUE(made.ok()) << made.error().display();
        tracer_.emplace(std::move(*made));
    }
    static void TearDownTestSuite() { tracer_.reset(); }

    // Renders one frame and reads every output back. The scene is taken by reference because
    // preparing it creates its GPU buffers, the inputs by value because the mesh counts are filled
    // in here. Failures use EXPECT plus an early return, since ASSERT cannot be used in a function
    // that returns a value.
    static Frame run(const HybridPathTracer& tracer, HybridScene& scene, MainPassInputs inputs) {
        Frame frame;
        auto context = gpu::context::try_ctx();
        EXPECT_TRUE(context.ok());
        if (!context.ok()) return frame;
        const gpu::Device& device = (*context)->device();
        const gpu::Queue& queue = (*context)->queue();
        // Has to come before the counts are copied, as mesh_buffers is looked at only after
        // preparation. A scene without a mesh keeps the counts it was given.
        EXPECT_TRUE(scene.prepare_gpu_resources().ok());
        if (scene.mesh_buffers) {
            inputs.counts.mesh_vertex_count = scene.mesh_buffers->vertex_count;
            inputs.counts.mesh_index_count = scene.mesh_buffers->index_count;
        }
        auto pass = create_main_pass(device, tracer, scene, inputs);
        EXPECT_TRUE(pass.ok()) << pass.error().display();
        if (!pass.ok()) return frame;
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "hybrid main pass test");
        // The dispatch covers the frame size from the uniforms, while the readback below covers
        // the whole textures. Texels the kernel should leave alone are therefore visible to the
        // tests.
        EXPECT_TRUE(encode_main_pass(encoder, tracer, *pass, inputs.uniforms.width, inputs.uniforms.height).ok());
        auto commands = gpu::finish_commands(device, encoder);
        EXPECT_TRUE(commands.ok()) << commands.error().display();
        if (!commands.ok()) return frame;
        gpu::submit(queue, {&*commands});
        const std::uint32_t w = inputs.texture_width;
        const std::uint32_t h = inputs.texture_height;
        // Eight bytes per texel are four half floats, so a 4 x 4 texture decodes to 64 floats.
        auto colour = render_terrain::read_texture_pixels(device, queue, pass->out_tex, w, h, 8);
        EXPECT_TRUE(colour.ok());
        if (colour.ok()) frame.colour = render_fused::decode_f16(*colour, 4);
        for (const AovKind kind : trace::aov::kAllAovKinds) {
            // Depth and visibility take 4 bytes per texel and the other kinds 8. The tests use the
            // same strides when they index aov_bytes.
            const std::uint32_t bytes = kind == AovKind::Depth || kind == AovKind::Visibility ? 4 : 8;
            auto read = render_terrain::read_texture_pixels(device, queue, *pass->aovs.get_texture(kind), w, h, bytes);
            EXPECT_TRUE(read.ok());
            // A failed read still adds an empty entry, so the later kinds keep their positions.
            frame.aov_bytes.push_back(read.ok() ? *read : std::vector<std::uint8_t>{});
        }
        return frame;
    }

    static std::optional<HybridPathTracer> tracer_;
};

std::optional<HybridPathTracer> HybridMainPass::tracer_;

// An empty vector counts as not zero, so an AOV whose read failed cannot pass as untouched.
bool all_bytes_zero(const std::vector<std::uint8_t>& bytes) {
    for (const std::uint8_t b : bytes)
        if (b != 0) return false;
    return !bytes.empty();
}

TEST_F(HybridMainPass, AnOddFrameWritesOnlyItsOwnTexelsAndOnlyTheColourWithoutAovFlags) {
    // A 13 x 7 frame in 16 x 8 textures, nothing in view.
    HybridScene scene;
    // The uniforms keep 13 x 7 while the textures grow to 16 x 8, leaving 128 - 91 = 37 texels
    // outside the frame. No AOV flags are set.
    MainPassInputs inputs = view_inputs(13, 7, TraversalMode::MeshOnly);
    inputs.texture_width = 16;
    inputs.texture_height = 8;
    const Frame frame = run(*tracer_, scene, inputs);
    ASSERT_EQ(frame.colour.size(), std::size_t{16 * 8 * 4});
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            const float* texel = &frame.colour[(y * 16 + x) * 4];
            const bool inside = x < 13 && y < 7;
            // Inside the frame the miss colour is expected. Outside it the texels must still hold
            // the zeros WebGPU gives a new texture.
            const std::vector<float> expected = inside ? std::vector<float>{1, 0, 1, 1} : std::vector<float>{0, 0, 0, 0};
            EXPECT_EQ(std::vector<float>(texel, texel + 4), expected) << x << "," << y;
        }
    }
    for (std::size_t k = 0; k < frame.aov_bytes.size(); ++k) EXPECT_TRUE(all_bytes_zero(frame.aov_bytes[k])) << "AOV " << k;
}

TEST_F(HybridMainPass, AMissWritesMagentaANanDepthAndNoVisibility) {
    HybridScene scene;
    MainPassInputs inputs = view_inputs(4, 4, TraversalMode::MeshOnly);
    // 0x7f sets the low seven bits, in line with the seven AOV images expected below.
    inputs.uniforms.aov_flags = 0x7f;
    const Frame frame = run(*tracer_, scene, inputs);
    ASSERT_EQ(frame.aov_bytes.size(), 7u);
    for (std::uint32_t p = 0; p < 16; ++p) {
        EXPECT_EQ(std::vector<float>(&frame.colour[p * 4], &frame.colour[p * 4 + 4]), (std::vector<float>{1, 0, 1, 1}));
        // Compared as bits because a NaN is unequal even to itself. 0x7fc00000 is the quiet NaN
        // with no payload.
        std::uint32_t depth_bits = 0;
        std::memcpy(&depth_bits, &frame.aov_bytes[2][p * 4], 4);
        EXPECT_EQ(depth_bits, 0x7fc00000u) << p;
        EXPECT_EQ(std::vector<std::uint8_t>(&frame.aov_bytes[6][p * 4], &frame.aov_bytes[6][p * 4 + 4]),
                  (std::vector<std::uint8_t>{0, 0, 0, 255}));
        const std::vector<float> albedo = render_fused::decode_f16(
            std::span<const std::uint8_t>(frame.aov_bytes[0]).subspan(p * 8, 8), 4);
        EXPECT_EQ(albedo, (std::vector<float>{0, 0, 0, 1}));
    }
}

// An index list over the three vertices of facing_triangle(), and whether the view should then
// show a hit. The triangle covers the whole view, so one flag holds for all 16 pixels.
struct MeshCase {
    const char* name;
    std::vector<std::uint32_t> indices;
    bool hit;
};

class HybridMainPassMesh : public HybridMainPass, public ::testing::WithParamInterface<MeshCase> {};

TEST_P(HybridMainPassMesh, OnlyWholeInRangeTrianglesAreHit) {
    HybridScene scene = facing_triangle(GetParam().indices);
    const Frame frame = run(*tracer_, scene, view_inputs(4, 4, TraversalMode::MeshOnly));
    ASSERT_EQ(frame.colour.size(), 64u);
    for (std::uint32_t p = 0; p < 16; ++p) {
        // An exact test is enough to recognise a miss: 0 and 1 are exact in half floats, and a
        // shaded colour has the form c / (1 + c), which stays below 1.
        const bool magenta = frame.colour[p * 4] == 1.0f && frame.colour[p * 4 + 1] == 0.0f &&
                             frame.colour[p * 4 + 2] == 1.0f;
        EXPECT_EQ(!magenta, GetParam().hit) << p;
    }
}

// Two indices make no whole triangle, and index 3 lies past the vertices 0 to 2. Five indices make
// one whole triangle, and the leftover pair must not spoil it.
INSTANTIATE_TEST_SUITE_P(Indices, HybridMainPassMesh,
                         ::testing::Values(MeshCase{"WholeTriangle", {0, 1, 2}, true},
                                           MeshCase{"TwoIndices", {0, 1}, false},
                                           MeshCase{"IndexPastTheVertices", {0, 1, 3}, false},
                                           MeshCase{"TrailingPairAfterATriangle", {0, 1, 2, 0, 1}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LightingCase {
    const char* name;
    LightingModel model;
};

class HybridMainPassLighting : public HybridMainPass, public ::testing::WithParamInterface<LightingCase> {};

// The facing triangle lit head-on: N = L = +z, V the reversed camera ray.
TEST_P(HybridMainPassLighting, EveryPixelCarriesThePredictedShadeDepthAndAovs) {
    constexpr std::uint32_t w = 8, h = 6;
    HybridScene scene = facing_triangle({0, 1, 2});
    MainPassInputs inputs = view_inputs(w, h, TraversalMode::MeshOnly);
    inputs.lighting.lighting_type = static_cast<std::uint32_t>(GetParam().model);
    inputs.uniforms.aov_flags = 0x7f;
    const Frame frame = run(*tracer_, scene, inputs);
    ASSERT_EQ(frame.colour.size(), std::size_t{w * h * 4});
    // The same light and ambient colours as in view_inputs(), repeated in doubles; change them
    // together. The albedo is the one the kernel is expected to give this mesh.
    const double light[3] = {1.0, 0.95, 0.8};
    const double ambient[3] = {0.1, 0.12, 0.15};
    const double albedo[3] = {0.7, 0.7, 0.8};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const PixelRay ray = pixel_ray(x, y, w, h, inputs.uniforms.seed_hi);
            // The ray heads down -z, so its reversed z component is positive. With L = N = +z,
            // reflect(-L, N) is +z as well, which is why one number serves both dot products.
            const double v_dot_z = -ray.d[2];  // V . N, and V . reflect(-L, N)
            // Flat and Lambertian keep a zero highlight. They predict the same colour here,
            // because N . L is 1 at every pixel.
            double specular_scale = 0.0;
            if (GetParam().model == LightingModel::Phong) specular_scale = std::pow(v_dot_z, 32.0) * 0.2;
            if (GetParam().model == LightingModel::BlinnPhong) {
                // N . normalize(L + V) with L = N = +z.
                const double hz = (1.0 + v_dot_z) /
                                  std::sqrt(ray.d[0] * ray.d[0] + ray.d[1] * ray.d[1] + (1.0 + v_dot_z) * (1.0 + v_dot_z));
                // V is the negated ray, but its x and y enter only as squares, so their sign does
                // not matter. A ray straight along the axis has hz = 1 and gets the full 0.03.
                specular_scale = std::pow(hz, 6.0 * 32.0) * 0.03;
            }
            const std::size_t p = y * w + x;
            for (int c = 0; c < 3; ++c) {
                // The highlight is tinted by the light and not by the albedo. Without one, red is
                // 0.7 * (1.0 + 0.1) = 0.77, and the tone curve c / (1 + c) turns that into about
                // 0.435. The tolerance leaves room for half-float storage and the GPU's pow.
                const double colour = albedo[c] * (light[c] + ambient[c]) + light[c] * specular_scale;
                EXPECT_NEAR(frame.colour[p * 4 + c], colour / (1.0 + colour), 2e-3) << x << "," << y << " c" << c;
            }
            EXPECT_EQ(frame.colour[p * 4 + 3], 1.0f);
            float depth = 0.0f;
            std::memcpy(&depth, &frame.aov_bytes[2][p * 4], 4);
            // Depth is the distance along the ray, not the z distance: with v_dot_z = 0.96 the
            // plane 5 units away is met after about 5.208.
            EXPECT_NEAR(depth, kMainCameraZ / v_dot_z, 1e-4) << x << "," << y;
            const std::vector<float> normal =
                render_fused::decode_f16(std::span<const std::uint8_t>(frame.aov_bytes[1]).subspan(p * 8, 8), 4);
            EXPECT_EQ(normal, (std::vector<float>{0, 0, 1, 1}));
            EXPECT_EQ(std::vector<std::uint8_t>(&frame.aov_bytes[6][p * 4], &frame.aov_bytes[6][p * 4 + 4]),
                      (std::vector<std::uint8_t>{255, 0, 0, 255}));
            const std::vector<float> indirect =
                render_fused::decode_f16(std::span<const std::uint8_t>(frame.aov_bytes[4]).subspan(p * 8, 8), 4);
            // This AOV holds the ambient light before it is multiplied by the albedo. Values such
            // as 0.12 have no exact half float, hence the tolerance.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(indirect[c], ambient[c], 1e-3);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, HybridMainPassLighting,
                         ::testing::Values(LightingCase{"Flat", LightingModel::Flat},
                                           LightingCase{"Lambertian", LightingModel::Lambertian},
                                           LightingCase{"Phong", LightingModel::Phong},
                                           LightingCase{"BlinnPhong", LightingModel::BlinnPhong}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HybridMainPass, ACompiledSphereIsHitExactlyWhereTheJitteredRayMeetsIt) {
    constexpr std::uint32_t size = 24;
    const mesh::sdf::Vec3 centre{0.3f, -0.2f, 0.0f};
    const double radius = 1.0;
    const mesh::sdf::SdfScene sdf_scene =
        mesh::sdf::SdfScene::single_primitive(mesh::sdf::SdfPrimitive::sphere(centre, static_cast<float>(radius), 1));
    // The scene is compiled into the kernel source, so this test needs a tracer of its own and
    // passes that to run() in place of the shared one.
    auto source = sdf_scene::specialize_kernel(shaders::hybrid_kernel(), sdf_scene);
    ASSERT_TRUE(source.ok()) << source.error().display();
    auto tracer = HybridPathTracer::create_with_source(std::move(*source));
    ASSERT_TRUE(tracer.ok()) << tracer.error().display();
    HybridScene scene;
    scene.sdf = sdf_scene;
    const Frame frame = run(*tracer, scene, view_inputs(size, size, TraversalMode::SdfOnly));
    ASSERT_EQ(frame.colour.size(), std::size_t{size * size * 4});

    // The view spans 2 * 0.3 across 24 pixels, so one pixel covers about 0.025 units for each unit
    // of distance.
    const double pixel_angle = 2.0 * kMainTanHalfFov / size;
    int hits = 0, compared = 0;
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            const PixelRay ray = pixel_ray(x, y, size, size, 12345);
            // Camera minus sphere centre, here (-0.3, 0.2, 5). The ray comes nearest to the centre
            // at the distance `along`, and it hits when that nearest point lies within the radius.
            const double oc[3] = {-centre.x, -centre.y, kMainCameraZ - centre.z};
            const double along = -(oc[0] * ray.d[0] + oc[1] * ray.d[1] + oc[2] * ray.d[2]);
            double miss2 = 0.0;
            for (int a = 0; a < 3; ++a) miss2 += (oc[a] + along * ray.d[a]) * (oc[a] + along * ray.d[a]);
            const double closest = std::sqrt(miss2);
            // Rays passing within half a pixel of the outline are left out, since a tiny numerical
            // difference decides between hit and miss there. At a distance of 5 the band reaches
            // 0.0625 units to either side of the radius.
            if (std::fabs(closest - radius) < 0.5 * pixel_angle * along) continue;
            const bool expected = closest < radius;
            const float* texel = &frame.colour[(y * size + x) * 4];
            const bool magenta = texel[0] == 1.0f && texel[1] == 0.0f && texel[2] == 1.0f;
            ++compared;
            hits += expected;
            EXPECT_EQ(!magenta, expected) << x << "," << y;
        }
    }
    // Keeps the loop from passing on too few pixels. The sphere is roughly 8 pixels in radius,
    // about 200 of the 576 pixels, and the skipped band takes about 50.
    EXPECT_GT(hits, 100);
    EXPECT_GT(compared, 500);
}

}  // namespace
}  // namespace qv::trace::hybrid

namespace qv::trace::hybrid {
namespace {

// The readback is the render's one host-visible buffer: with the budget
// nearly used up it is refused as a Budget error and nothing is rendered.
TEST_F(HybridMainPass, AMeshRenderBeyondTheHostVisibleBudgetIsRefused) {
    HybridScene scene = facing_triangle({0, 1, 2});
    ASSERT_TRUE(scene.prepare_gpu_resources().ok());
    MeshRenderSettings settings;
    settings.width = 4;
    settings.height = 4;
    settings.origin = {0.0f, 0.0f, kMainCameraZ};
    settings.basis = look_at_basis(settings.origin, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    settings.fov_y = 0.6f;
    // The same render has to succeed first, so that the later refusal can only come from the
    // budget. The usage is read after it for the same reason.
    ASSERT_TRUE(render_mesh(*tracer_, scene, settings).ok());

    foundation::memory::ResourceRegistry& registry = foundation::memory::ResourceRegistry::global();
    const std::uint64_t used = registry.get_metrics().host_visible_bytes;
    // Room for less than the 4 rows of 256 bytes the readback needs.
    const std::uint64_t hold = registry.limit_bytes() - used - 512;
    ASSERT_TRUE(registry.track_buffer_allocation_labeled(hold, true, "hybrid budget test hold").ok());
    auto refused = render_mesh(*tracer_, scene, settings);
    // Given back before any assertion: a failing ASSERT leaves the test at once, and the hold
    // would stay in the global registry for the tests that follow.
    registry.free_buffer_allocation(hold, true);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    // rfind with position 0 finds a match only at the start, so this checks the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(refused.error().display().rfind("Memory budget exceeded: ", 0), 0u) << refused.error().display();
}

}  // namespace
}  // namespace qv::trace::hybrid

namespace qv::trace::hybrid {
namespace {

struct OutputSize {
    std::uint32_t width;
    std::uint32_t height;
};

class HybridMainPassSize : public HybridMainPass, public ::testing::WithParamInterface<OutputSize> {};

// Sizes past the device's texture limit (whose byte counts would wrap 64
// bits at the top) are refused before any resource is made.
TEST_P(HybridMainPassSize, OutputsTheDeviceCannotHoldAreRefusedFirst) {
    auto context = gpu::context::try_ctx();
    ASSERT_TRUE(context.ok());
    HybridScene scene;
    // Everything but the texture size is valid, so the size alone can cause the refusal. The scene
    // is not even prepared, because the size check has to come first.
    MainPassInputs inputs = view_inputs(4, 4, TraversalMode::MeshOnly);
    inputs.texture_width = GetParam().width;
    inputs.texture_height = GetParam().height;
    const std::uint32_t buffers_before = foundation::memory::ResourceRegistry::global().get_metrics().buffer_count;
    auto refused = create_main_pass((*context)->device(), *tracer_, scene, inputs);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Render);
    EXPECT_EQ(refused.error().message().rfind("hybrid output of " + std::to_string(GetParam().width) + " x " +
                                                  std::to_string(GetParam().height) + " texels does not fit",
                                              0),
              0u)
        << refused.error().message();
    EXPECT_EQ(foundation::memory::ResourceRegistry::global().get_metrics().buffer_count, buffers_before);
}

// An empty side, a width of 1048576, and the largest sizes of all: nearly 2^64 texels at 8 bytes
// each is about 2^67 bytes, far more than 64 bits can count.
INSTANTIATE_TEST_SUITE_P(Sizes, HybridMainPassSize,
                         ::testing::Values(OutputSize{0, 4}, OutputSize{4, 0}, OutputSize{1u << 20, 1},
                                           OutputSize{4294967295u, 4294967295u}));

}  // namespace
}  // namespace qv::trace::hybrid
