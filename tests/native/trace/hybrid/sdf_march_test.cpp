// The SDF library on the GPU with a compiled scene: the march hits exactly
// the pixels whose centre ray meets the sphere (pixels whose ray passes
// within half a pixel of the silhouette excepted), the default kernel hits
// nothing, and the compiled evaluation gives the CPU model's distances and
// smooth-union materials.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "mesh/sdf/sdf_scene.hpp"
#include "shaders/hybrid_sources.hpp"
#include "support/gpu_fixture.hpp"
#include "trace/hybrid/sdf_kernel.hpp"

namespace qv::trace::hybrid {
namespace {

// The probe shader repeats these three values as the literals 32, 0.3 and 5.0. They must be
// changed together, or the CPU rays below no longer match the GPU's.
constexpr std::uint32_t kSize = 32;
constexpr float kTanHalfFov = 0.3f;
constexpr float kCameraZ = 5.0f;

// Two entry points appended to the kernel text. `march_probe` writes one word per pixel, bit 0 for
// a hit and bit 1 for a march error. `evaluate_probe` writes two words per point, the distance's
// bits and then the material. Row 0 is the top of the frame, so v falls as y grows.
const char* kProbe = R"(
@group(0) @binding(20) var<storage, read_write> probe_out: array<u32>;
@group(0) @binding(21) var<storage, read> probe_points: array<vec4<f32>>;

@compute @workgroup_size(8, 8)
fn march_probe(@builtin(global_invocation_id) id: vec3u) {
    if (id.x >= 32u || id.y >= 32u) {
        return;
    }
    let u = ((f32(id.x) + 0.5) / 32.0 * 2.0 - 1.0) * 0.3;
    let v = (1.0 - (f32(id.y) + 0.5) / 32.0 * 2.0) * 0.3;
    let hit = intersect_sdf(vec3<f32>(0.0, 0.0, 5.0), normalize(vec3<f32>(u, v, -1.0)), 0.0, 100.0);
    probe_out[id.y * 32u + id.x] = select(0u, 1u, hit.hit) | select(0u, 2u, hit.error);
}

@compute @workgroup_size(64)
fn evaluate_probe(@builtin(global_invocation_id) id: vec3u) {
    if (id.x >= arrayLength(&probe_points)) {
        return;
    }
    let r = hybrid_sdf_evaluate(probe_points[id.x].xyz);
    probe_out[2u * id.x] = bitcast<u32>(r.distance);
    probe_out[2u * id.x + 1u] = r.material_id;
}
)";

class SdfMarchTest : public gpu::testing::GpuTest {
protected:
    // A null scene gives the kernel with its default SDF declarations. If specialising fails, the
    // failure is recorded and the default text is used, so the caller still gets a complete
    // shader.
    std::string kernel(const mesh::sdf::SdfScene* scene) {
        // The assembled kernel: the probes use none of its bindings.
        const std::string library = shaders::hybrid_kernel();
        std::string text = library;
        if (scene) {
            auto specialised = sdf_scene::specialize_kernel(library, *scene);
            EXPECT_TRUE(specialised.ok()) << specialised.error().message();
            text = specialised.ok() ? *specialised : library;
        }
        return text + kProbe;
    }

    // Compiles the text, runs one entry point and returns its output words. Failures are recorded
    // with EXPECT because ASSERT cannot be used in a function that returns a value. A failed
    // pipeline or bind group returns an empty vector, which is why callers check the size first; a
    // failed read-back returns zeros at full length.
    std::vector<std::uint32_t> run(const std::string& wgsl, const char* entry, std::uint32_t out_words,
                                   const std::vector<float>& points, std::uint32_t groups_x, std::uint32_t groups_y) {
        gpu::ShaderModule module = make_shader(wgsl);
        auto pipeline = gpu::create_compute_pipeline(device(), {.label = "sdf probe", .compute = {module, entry}});
        EXPECT_TRUE(pipeline.ok()) << pipeline.error().display();
        if (!pipeline.ok()) return {};
        const std::uint64_t out_bytes = std::uint64_t{out_words} * 4;
        gpu::Buffer out = make_buffer(out_bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
        // `march_probe` passes no points. One zero point of 16 bytes stands in, so that the input
        // buffer is not created empty.
        std::vector<float> point_data = points.empty() ? std::vector<float>(4, 0.0f) : points;
        gpu::Buffer in = make_buffer(point_data.size() * 4, WGPUBufferUsage_Storage, point_data.data());
        // Each entry uses its own bindings; the layout is the entry's.
        std::vector<WGPUBindGroupEntry> entries{gpu::buffer_entry(20, out)};
        // `march_probe` does not touch binding 21, so its layout has no such slot, and WebGPU
        // rejects a bind group with an entry the layout lacks.
        if (std::string(entry) == "evaluate_probe") entries.push_back(gpu::buffer_entry(21, in));
        auto group = gpu::create_bind_group(device(), "sdf probe", gpu::bind_group_layout_of(*pipeline, 0), entries);
        EXPECT_TRUE(group.ok()) << group.error().display();
        if (!group.ok()) return {};
        // WebGPU lets a mappable read buffer be combined only with the copy-destination usage, so
        // the shader cannot write to it directly and the result is copied over.
        gpu::Buffer staging = make_buffer(out_bytes, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead);
        run_commands([&](const gpu::CommandEncoder& encoder) {
            {
                // The inner braces end the compute pass before the copy is recorded; an encoder
                // accepts no copy while a pass is open.
                gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "sdf probe");
                pass.set_pipeline(*pipeline);
                pass.set_bind_group(0, *group);
                pass.dispatch(groups_x, groups_y);
            }
            gpu::copy_buffer_to_buffer(encoder, out, 0, staging, 0, out_bytes);
        });
        auto bytes = gpu::map_read(device(), staging, 0, out_bytes);
        EXPECT_TRUE(bytes.ok());
        std::vector<std::uint32_t> words(out_words);
        if (bytes.ok()) std::memcpy(words.data(), bytes->data(), out_bytes);
        return words;
    }
};

TEST_P(SdfMarchTest, TheMarchHitsThePixelsWhoseCentreRayMeetsTheSphere) {
    const mesh::sdf::Vec3 centre{0.3f, -0.2f, 0.0f};
    const float radius = 1.0f;
    const mesh::sdf::SdfScene scene = mesh::sdf::SdfScene::single_primitive(mesh::sdf::SdfPrimitive::sphere(centre, radius, 1));
    // 4 x 4 groups of 8 x 8 invocations cover the 32 x 32 pixels exactly.
    const std::vector<std::uint32_t> flags = run(kernel(&scene), "march_probe", kSize * kSize, {}, 4, 4);
    ASSERT_EQ(flags.size(), std::size_t{kSize} * kSize);

    // The width of one pixel at unit distance: 2 * 0.3 / 32 = 0.01875. Multiplied by the distance
    // along the ray it gives the pixel's width there.
    const double pixel_angle = 2.0 * kTanHalfFov / kSize;
    int hits = 0, compared = 0;
    for (std::uint32_t y = 0; y < kSize; ++y) {
        for (std::uint32_t x = 0; x < kSize; ++x) {
            // The same ray as in `march_probe`, worked out in double precision so that the
            // reference adds no noticeable rounding of its own.
            const double u = ((x + 0.5) / kSize * 2.0 - 1.0) * kTanHalfFov;
            const double v = (1.0 - (y + 0.5) / kSize * 2.0) * kTanHalfFov;
            const double n = std::sqrt(u * u + v * v + 1.0);
            const double d[3] = {u / n, v / n, -1.0 / n};
            const double oc[3] = {0.0 - centre.x, 0.0 - centre.y, kCameraZ - centre.z};
            // `oc` points from the sphere's centre to the camera, so the negated dot product is
            // the distance along the ray to its closest approach. The loop below sums the squared
            // distance from the centre at that point.
            const double along = -(oc[0] * d[0] + oc[1] * d[1] + oc[2] * d[2]);
            double miss2 = 0.0;
            for (int a = 0; a < 3; ++a) miss2 += (oc[a] + along * d[a]) * (oc[a] + along * d[a]);
            const double closest = std::sqrt(miss2);
            // Checked before the silhouette pixels are skipped: either hit or miss is accepted
            // there, but a march error is not.
            EXPECT_EQ(flags[y * kSize + x] & 2u, 0u) << "march error at " << x << "," << y;
            // Within half a pixel of the silhouette either answer is right.
            if (std::fabs(closest - radius) < 0.5 * pixel_angle * along) continue;
            // The camera is outside the sphere and looks towards it, so passing closer than the
            // radius is the same as hitting it.
            const bool expected = closest < radius;
            ++compared;
            hits += expected;
            EXPECT_EQ((flags[y * kSize + x] & 1u) != 0, expected) << x << "," << y;
        }
    }
    // The sphere covers a good part of the frame and most pixels are compared.
    EXPECT_GT(hits, 200);
    // Out of 1024 pixels at most 123 may be skipped. Without this floor, a tolerance made too wide
    // would skip nearly everything and the test would still pass.
    EXPECT_GT(compared, 900);

    // The default kernel must give zero in each word, so neither a hit nor a march error.
    const std::vector<std::uint32_t> empty = run(kernel(nullptr), "march_probe", kSize * kSize, {}, 4, 4);
    EXPECT_EQ(empty, std::vector<std::uint32_t>(kSize * kSize, 0u));
}

TEST_P(SdfMarchTest, TheCompiledEvaluationMatchesTheCpuModel) {
    // Chains smooth union, smooth subtraction and hard union over four kinds of primitive, so that
    // one scene runs through several operator lines. Each operator is given 9, a number no
    // primitive has as its material.
    mesh::sdf::SdfSceneBuilder builder;
    const std::uint32_t a = builder.add_sphere({-0.6f, 0, 0}, 1.0f, 1);
    const std::uint32_t b = builder.add_box({0.7f, 0.1f, 0}, {0.5f, 0.6f, 0.7f}, 2);
    const std::uint32_t blended = builder.smooth_union(a, b, 0.5f, 9);
    const std::uint32_t c = builder.add_torus({0, 0.4f, 0}, 0.8f, 0.2f, 3);
    const std::uint32_t cut = builder.smooth_subtraction(blended, c, 0.3f, 9);
    const std::uint32_t d = builder.add_capsule({-1, -1, 0}, {1, -1, 0.5f}, 0.3f, 4);
    builder.unite(cut, d, 9);
    const mesh::sdf::SdfScene scene = builder.build();

    std::vector<float> points;
    std::vector<mesh::sdf::Vec3> at;
    for (int i = 0; i < 256; ++i) {
        // x sweeps from -2 to about 2 while y and z swing at different rates, which spreads the
        // points inside, near and outside the solids without random numbers.
        const mesh::sdf::Vec3 p{-2.0f + 0.0157f * i, std::sin(0.37f * i) * 1.5f, std::cos(0.23f * i)};
        at.push_back(p);
        // The shader reads `vec4<f32>`, so each point needs a fourth float as padding; with three,
        // all points after the first would be read shifted.
        points.insert(points.end(), {p.x, p.y, p.z, 0.0f});
    }
    // 256 points at two words each make 512 words, and 4 groups of 64 invocations reach each point
    // once.
    const std::vector<std::uint32_t> words = run(kernel(&scene), "evaluate_probe", 512, points, 4, 1);
    ASSERT_EQ(words.size(), 512u);
    int smooth_materials = 0;
    for (int i = 0; i < 256; ++i) {
        const mesh::sdf::CsgResult cpu = scene.evaluate(at[i]);
        float gpu_distance;
        // The shader stored the distance as raw bits in a u32 array, so the bits are copied back
        // and not converted as a number.
        std::memcpy(&gpu_distance, &words[2 * i], 4);
        // The allowance has a fixed part for distances near zero and a relative part for larger
        // ones, as the GPU works in single precision and may round differently.
        EXPECT_NEAR(gpu_distance, cpu.distance, 1e-5f + 1e-5f * std::fabs(cpu.distance)) << i;
        EXPECT_EQ(words[2 * i + 1], cpu.material_id) << i;
        smooth_materials += (cpu.material_id == 1 || cpu.material_id == 2);
    }
    // Makes sure that enough points take their material from the smoothly joined sphere and box,
    // and not nearly all from the torus or the capsule.
    EXPECT_GT(smooth_materials, 50);
}

// The GPU copy of the smooth union's material rule: inside both of two
// overlapping spheres the deeper one's material, as the hard union.
TEST_P(SdfMarchTest, ASmoothUnionInsideOverlappingSolidsTakesTheDeeperMaterial) {
    mesh::sdf::SdfSceneBuilder builder;
    const std::uint32_t a = builder.add_sphere({-0.5f, 0, 0}, 1.0f, 1);
    const std::uint32_t b = builder.add_sphere({1.5f, 0, 0}, 3.0f, 3);
    // With a smoothing of only 0.01 the blend is narrow, so at x = 0.2 and x = 1.0, where the
    // distances differ by 1.4 and 3, the choice of material is clear-cut.
    builder.smooth_union(a, b, 0.01f, 9);
    const mesh::sdf::SdfScene scene = builder.build();
    // x = 0.2: -0.3 in A, -1.7 in B; x = 1.0: 0.5 outside A, -2.5 in B.
    // A lies inside B, both touching x = -1.5, so left of x = -0.5 the two
    // tie (-0.5 at x = -1, 0.5 at x = -2), and a tie goes left.
    const float xs[] = {0.2f, 1.0f, -1.0f, -2.0f};
    const std::uint32_t materials[] = {3, 3, 1, 1};
    std::vector<float> points;
    for (float x : xs) points.insert(points.end(), {x, 0.0f, 0.0f, 0.0f});
    // Four points need eight words. The single group runs 64 invocations, and those past the
    // fourth point return early on the array length check.
    const std::vector<std::uint32_t> words = run(kernel(&scene), "evaluate_probe", 8, points, 1, 1);
    ASSERT_EQ(words.size(), 8u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(words[2 * i + 1], materials[i]) << xs[i];
        // The CPU model is held to the same table and not merely compared with the GPU, so an
        // error shared by both would still be noticed.
        EXPECT_EQ(scene.evaluate({xs[i], 0, 0}).material_id, materials[i]) << xs[i];
    }
}

// The tests above are written with TEST_P and run only once their suite is instantiated, so a
// renamed fixture has to be renamed here too.
QV_GPU_TEST_ON_BACKENDS(SdfMarchTest);

}  // namespace
}  // namespace qv::trace::hybrid
