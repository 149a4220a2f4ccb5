// The wavefront scheduler and its frame on small scenes: the buffers it
// starts with, the frame's stage order seen through its results and its
// error messages, and what the stages add to the accumulation.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "mesh/bvh/median_split_build.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"
#include "trace/mesh_atlas/upload.hpp"
#include "trace/restir/light_data.hpp"
#include "trace/restir/types.hpp"
#include "trace/scheduler/failpoints.hpp"
#include "trace/scheduler/scheduler.hpp"
#include "trace/trace_gpu_test.hpp"
#include "trace/wavefront/records.hpp"

namespace qv::trace::testing {
namespace {

using Vec4 = std::array<float, 4>;

template <std::size_t N>
void set3(float (&to)[N], float x, float y, float z) {
    static_assert(N >= 3);
    to[0] = x;
    to[1] = y;
    to[2] = z;
}

constexpr WGPUBufferUsage kStorageCopyDst = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;

// A small scene for frames: spheres (the material table), optionally a
// ground square y = 0 of half side 10 through the atlas and one instance,
// one directional light, and an environment the test chooses.
struct SceneSpec {
    std::vector<wavefront::Sphere> spheres;
    bool ground = false;
    std::uint32_t ground_material = 0;
    wavefront::DirectionalLight sun{};
    wavefront::ReferenceEnvironment environment{};
    std::optional<wavefront::AreaLight> area;  // otherwise a dark placeholder far below
    // Whether the ground's instance and descriptor replace the scheduler's
    // defaults; without, the atlas is bound but no instance names it.
    bool install_ground = true;
};

class SchedulerTest : public TraceGpuTest {
protected:
    scheduler::WavefrontScheduler make_scheduler(std::uint32_t width, std::uint32_t height) {
        auto scheduler = scheduler::WavefrontScheduler::create(device(), queue(), width, height);
        EXPECT_TRUE(scheduler.ok()) << (scheduler.ok() ? "" : scheduler.error().display());
        if (!scheduler.ok()) throw std::runtime_error("no scheduler");
        return std::move(*scheduler);
    }

    gpu::resources::TrackedBuffer tracked(const char* label, std::span<const std::uint8_t> bytes,
                                     WGPUBufferUsage usage = kStorageCopyDst) {
        auto buffer = gpu::resources::tracked_create_buffer_init(device(), {label, bytes, usage});
        EXPECT_TRUE(buffer.ok());
        return std::move(*buffer);
    }
    template <class T>
    gpu::resources::TrackedBuffer tracked_of(const char* label, const std::vector<T>& values) {
        return tracked(label, gpu::bytes_of(std::span<const T>(values)));
    }

    // The uniform's words, copied out by a kernel (uniforms have no copy source).
    std::vector<std::uint32_t> uniform_words(const gpu::Buffer& uniform, std::uint32_t vec4_count) {
        const std::string n = std::to_string(vec4_count);
        const std::string wgsl = "struct Block { v: array<vec4<u32>, " + n + "> };\n"
                                 "@group(0) @binding(0) var<uniform> block: Block;\n"
                                 "@group(0) @binding(1) var<storage, read_write> out: array<vec4<u32>, " + n + ">;\n"
                                 "@compute @workgroup_size(1) fn main() {\n"
                                 "  for (var i = 0u; i < " + n + "u; i = i + 1u) { out[i] = block.v[i]; }\n}\n";
        gpu::ComputePipeline pipeline = pipeline_of(wgsl);
        gpu::Buffer out = make_buffer(16ull * vec4_count, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
        dispatch(pipeline, {{0, {{0, &uniform}, {1, &out}}}}, 1);
        return read_as<std::uint32_t>(out, 4 * vec4_count);
    }

    // The uniforms of a pinhole camera at `origin` looking along -z (or
    // straight down), jitter and seeds fixed.
    static wavefront::Uniforms camera(std::uint32_t width, std::uint32_t height, std::uint32_t spp, float fov_y,
                           std::array<float, 3> origin, bool look_down = false) {
        wavefront::Uniforms u;
        u.width = u.full_width = width;
        u.height = u.full_height = height;
        u.spp = spp;
        set3(u.cam_origin, origin[0], origin[1], origin[2]);
        u.cam_fov_y = fov_y;
        u.cam_aspect = float(width) / float(height);
        set3(u.cam_right, 1, 0, 0);
        if (look_down) {
            set3(u.cam_up, 0, 0, -1);
            set3(u.cam_forward, 0, -1, 0);
        } else {
            set3(u.cam_up, 0, 1, 0);
            set3(u.cam_forward, 0, 0, -1);
        }
        u.cam_exposure = 1.0f;
        u.seed_hi = 0x1234567u;
        u.seed_lo = 0x89ABCDEu;
        u.ortho_half_height = 1.0f;
        u.sensor_rect[2] = u.sensor_rect[3] = 1.0f;
        return u;
    }

    // Everything a frame binds, built in the callers' order.
    struct Bound {
        gpu::Buffer spheres, area_lights, dir_lights, importance, accum, uniforms;
        std::optional<mesh_atlas::MeshAtlas> atlas;
        gpu::Buffer vertices, indices, nodes;
        gpu::BindGroup scene, accum_group;
    };
    Bound bind(scheduler::WavefrontScheduler& scheduler, const SceneSpec& spec, const wavefront::Uniforms& u, bool scene_spatial = true) {
        Bound b;
        gpu::write_value(queue(), scheduler.scene_side().environment.buffer(), spec.environment);
        auto lights = restir::build_light_samples_and_alias(device(), spec.sun);
        EXPECT_TRUE(lights.ok());
        scheduler.set_restir_light_data(std::move(lights->samples), std::move(lights->alias_entries));
        scheduler.set_restir_light_probs(std::move(lights->probabilities));
        b.spheres = storage_of(spec.spheres);
        wavefront::AreaLight dark;
        set3(dark.position, 0, -10000, 0);
        dark.radius = 1e-6f;
        set3(dark.normal, 0, -1, 0);
        b.area_lights = storage_of(std::vector<wavefront::AreaLight>{spec.area.value_or(dark)});
        b.dir_lights = storage_of(std::vector<wavefront::DirectionalLight>{spec.sun});
        b.importance = storage_of(std::vector<float>(std::max<std::size_t>(spec.spheres.size(), 1), 1.0f));
        if (spec.ground) {
            ::qv::mesh::TriangleMesh plane;
            plane.positions = {{-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10}};
            plane.indices = {0, 1, 2, 0, 2, 3};
            auto bvh = mesh::bvh::build_bvh_cpu(plane);
            EXPECT_TRUE(bvh.ok());
            const mesh_atlas::AtlasMesh meshes[] = {{plane, *bvh}};
            auto atlas = mesh_atlas::upload::build_mesh_atlas(device(), meshes);
            EXPECT_TRUE(atlas.ok());
            b.atlas.emplace(std::move(*atlas));
            wavefront::Instance instance;
            for (int k = 0; k < 4; ++k) instance.object_to_world[5 * k] = instance.world_to_object[5 * k] = 1.0f;
            instance.material_id = spec.ground_material;
            if (spec.install_ground) {
                scheduler.set_instances_buffer(tracked_of("test-instances", std::vector<wavefront::Instance>{instance}));
                scheduler.set_blas_descs_buffer(std::move(b.atlas->descs));
            }
            b.vertices = b.atlas->vertices.buffer();
            b.indices = b.atlas->indices.buffer();
            b.nodes = b.atlas->nodes.buffer();
        } else {
            b.vertices = storage_of(std::vector<mesh_atlas::Vertex>{mesh_atlas::Vertex{}});
            b.indices = storage_of(std::vector<std::uint32_t>{0, 0, 0});
            b.nodes = storage_of(std::vector<mesh_atlas::BvhNode>{mesh_atlas::BvhNode{}});
        }
        if (scene_spatial) {
            auto made = scheduler.init_restir_scene_spatial_bind_group(b.area_lights, b.dir_lights);
            EXPECT_TRUE(made.ok());
        }
        auto scene = scheduler.create_scene_bind_group(b.spheres, b.vertices, b.indices, b.nodes, b.area_lights,
                                                       b.dir_lights, b.importance);
        EXPECT_TRUE(scene.ok()) << (scene.ok() ? "" : scene.error().display());
        b.scene = *scene;
        b.accum = make_buffer(16ull * scheduler.width() * scheduler.height(),
                              WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst);
        auto accum_group = scheduler.create_accum_bind_group(b.accum);
        EXPECT_TRUE(accum_group.ok());
        b.accum_group = *accum_group;
        b.uniforms = make_buffer(sizeof(wavefront::Uniforms), WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, &u);
        return b;
    }

    Result<std::uint32_t> frame(scheduler::WavefrontScheduler& scheduler, const Bound& b) {
        return scheduler.render_frame_simple(b.uniforms, b.scene, b.accum_group);
    }
    std::vector<Vec4> accum_of(const scheduler::WavefrontScheduler& scheduler, const Bound& b) {
        return read_as<Vec4>(b.accum, std::size_t{scheduler.width()} * scheduler.height());
    }
};

// The surface model in double precision, isotropic: Lambert under a
// Schlick-weighted GGX lobe with F0 0.04 for a dielectric.
std::array<double, 3> surface_value(std::array<double, 3> wo, std::array<double, 3> wi, std::array<double, 3> n,
                                    std::array<double, 3> albedo, double roughness) {
    const auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    const double nl = std::max(dot(n, wi), 0.0), nv = std::max(dot(n, wo), 0.0);
    std::array<double, 3> h = {wi[0] + wo[0], wi[1] + wo[1], wi[2] + wo[2]};
    const double hl = std::sqrt(dot(h, h));
    for (double& c : h) c /= hl;
    const double a = std::max(0.02, roughness * roughness), a2 = a * a;
    const double nh = std::max(dot(n, h), 0.0), vh = std::max(dot(wo, h), 0.0);
    const double k = nh * nh * (a2 - 1) + 1;
    const double d = a2 / (M_PI * k * k);
    const double kg = (a + 1) * (a + 1) / 8;
    const double g = nl / (nl * (1 - kg) + kg) * nv / (nv * (1 - kg) + kg);
    const double f = 0.04 + 0.96 * std::pow(1 - vh, 5);
    std::array<double, 3> value{};
    for (int c = 0; c < 3; ++c) value[c] = albedo[c] / M_PI * (1 - f) + d * g / (4 * nl * nv) * f;
    return value;
}

wavefront::Sphere material(float r, float g, float b, float roughness = 1.0f) {
    wavefront::Sphere s;
    set3(s.center, 0, -1000, 0);  // radius 0: a material slot only, never hit
    set3(s.albedo, r, g, b);
    s.roughness = roughness;
    s.ior = 1.0f;
    return s;
}

wavefront::ReferenceEnvironment environment(std::array<float, 3> env, std::array<float, 3> miss) {
    wavefront::ReferenceEnvironment e;
    set3(e.env_ground, env[0], env[1], env[2]);
    set3(e.env_sky, env[0], env[1], env[2]);
    set3(e.miss_ground, miss[0], miss[1], miss[2]);
    set3(e.miss_sky, miss[0], miss[1], miss[2]);
    return e;
}

TEST_P(SchedulerTest, AOnePixelSchedulerHoldsFourItemsPerQueueAndOneReservoir) {
    scheduler::WavefrontScheduler s = make_scheduler(1, 1);
    const scheduler::QueueBuffers& q = s.queues();
    EXPECT_EQ(q.capacity, 4u);
    const std::pair<const gpu::resources::TrackedBuffer*, std::pair<const char*, std::uint64_t>> expected[] = {
        {&q.ray_header, {"ray-queue-header", 16}},
        {&q.hit_header, {"hit-queue-header", 16}},
        {&q.scatter_header, {"scatter-queue-header", 16}},
        {&q.miss_header, {"miss-queue-header", 16}},
        {&q.shadow_header, {"shadow-queue-header", 16}},
        {&q.ray_queue, {"ray-queue", 4 * 64}},
        {&q.hit_queue, {"hit-queue", 4 * 112}},
        {&q.scatter_queue, {"scatter-queue", 4 * 64}},
        {&q.miss_queue, {"miss-queue", 4 * 64}},
        {&q.shadow_queue, {"shadow-queue", 4 * 80}},
        {&s.restir().candidate_reservoirs, {"restir-reservoir-buffer", 80}},
        {&s.restir().final_reservoirs, {"restir-reservoir-buffer", 80}},
        {&s.restir().scratch_reservoirs, {"restir-reservoir-buffer", 80}},
        {&s.restir().settings, {"restir-settings-uniform", 16}},
        {&s.restir().gbuffer_mat, {"restir-gbuffer-mat", 4}},
        {&s.scene_side().instances, {"instances-buffer-initial", 144}},
        {&s.scene_side().blas_descs, {"blas-descs-default", 32}},
        {&s.scene_side().aov_albedo, {"aov-albedo", 16}},
        {&s.scene_side().medium, {"medium-params-uniform", 16}},
        {&s.scene_side().hair_segments, {"hair-segments", 48}},
        {&s.scene_side().environment, {"reference-environment-uniform", 64}},
    };
    for (const auto& [buffer, want] : expected) {
        EXPECT_EQ(ledger_label(*buffer), want.first);
        EXPECT_EQ(buffer->size(), want.second) << want.first;
    }
    EXPECT_EQ(s.frame_count(), 0u);
    EXPECT_EQ(s.restir_spatial_dispatches(), 0u);
    EXPECT_FALSE(s.restir_enabled);
    EXPECT_FALSE(s.restir_spatial_enabled);
    EXPECT_TRUE(s.restir_temporal_enabled);
    EXPECT_FALSE(s.has_restir_scene_spatial_bind_group());
}

TEST_P(SchedulerTest, TheNineModulesCarryTheirLabelsInCreationOrder) {
    scheduler::WavefrontScheduler s = make_scheduler(2, 1);
    const scheduler::WavefrontPipelines& p = s.pipelines();
    const std::pair<const gpu::resources::shader_registry::LabeledShaderModule*, const char*> modules[] = {
        {&p.raygen_module, "pt-raygen-shader"},
        {&p.intersect_module, "pt-intersect-shader"},
        {&p.shade_module, "pt-shade-shader"},
        {&p.scatter_module, "pt-scatter-shader"},
        {&p.shadow_module, "pt-shadow-shader"},
        {&p.restir_init_module, "pt-restir-init-shader"},
        {&p.restir_temporal_module, "pt-restir-temporal-shader"},
        {&p.restir_spatial_module, "pt-restir-spatial-shader"},
        {&p.ao_module, "ao-from-aovs-shader"},
    };
    for (const auto& [module, label] : modules) EXPECT_EQ(module->label, label);
    for (const gpu::ComputePipeline* pipeline : {&p.raygen, &p.intersect, &p.shade, &p.scatter, &p.shadow,
                                                 &p.restir_init, &p.restir_temporal, &p.restir_spatial, &p.ao})
        EXPECT_TRUE(static_cast<bool>(*pipeline));
}

TEST_P(SchedulerTest, TheSceneSideUniformsStartWithTheReferenceEnvironmentAndDefaultSettings) {
    scheduler::WavefrontScheduler s = make_scheduler(1, 1);
    const auto env = uniform_words(s.scene_side().environment.buffer(), 4);
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    const std::vector<std::uint32_t> want_env = {bits(0.4f),  bits(0.48f), bits(0.62f), 0, bits(0.4f),  bits(0.48f),
                                                 bits(0.62f), 0,           bits(0.35f), bits(0.45f), bits(0.7f), 0,
                                                 bits(0.35f), bits(0.45f), bits(0.7f),  0};
    EXPECT_EQ(env, want_env);
    EXPECT_EQ(uniform_words(s.restir().settings.buffer(), 1), (std::vector<std::uint32_t>{0, 1, bits(0.25f), 0}));
    EXPECT_EQ(uniform_words(s.scene_side().medium.buffer(), 1), (std::vector<std::uint32_t>{0, 0, 0, 0}));
}

TEST_P(SchedulerTest, ACameraThatSeesOnlySkyRunsOneIterationAndAddsTheBackdropPerSample) {
    scheduler::WavefrontScheduler s = make_scheduler(2, 2);
    SceneSpec spec;
    spec.spheres = {material(1, 1, 1)};  // radius 0: never hit
    spec.environment = environment({0.4f, 0.48f, 0.62f}, {0.35f, 0.45f, 0.7f});
    const Bound b = bind(s, spec, camera(2, 2, 3, 0.5f, {0, 0, 0}));
    auto iterations = frame(s, b);
    ASSERT_TRUE(iterations.ok()) << iterations.error().display();
    EXPECT_EQ(*iterations, 1u);
    EXPECT_EQ(s.frame_count(), 1u);
    for (const Vec4& pixel : accum_of(s, b)) {
        EXPECT_NEAR(pixel[0], 3 * 0.35f, 1e-5f);
        EXPECT_NEAR(pixel[1], 3 * 0.45f, 1e-5f);
        EXPECT_NEAR(pixel[2], 3 * 0.7f, 1e-5f);
        EXPECT_EQ(pixel[3], 0.0f);  // no diagnostic flag set
    }
}

// The ground's atlas is bound but the scheduler keeps its default instance,
// whose descriptor has no nodes: the camera looking down sees only the
// backdrop, and the frame ends after one iteration.
TEST_P(SchedulerTest, WithNothingInstalledTheAtlasTrianglesAreNeverHit) {
    scheduler::WavefrontScheduler s = make_scheduler(2, 2);
    SceneSpec spec;
    spec.spheres = {material(1, 1, 1)};
    spec.ground = true;
    spec.install_ground = false;
    spec.environment = environment({0.4f, 0.48f, 0.62f}, {0.35f, 0.45f, 0.7f});
    const Bound b = bind(s, spec, camera(2, 2, 1, 0.5f, {0, 5, 0}, true));
    auto iterations = frame(s, b);
    ASSERT_TRUE(iterations.ok()) << iterations.error().display();
    EXPECT_EQ(*iterations, 1u);
    for (const Vec4& pixel : accum_of(s, b)) {
        EXPECT_NEAR(pixel[0], 0.35f, 1e-6f);
        EXPECT_NEAR(pixel[2], 0.7f, 1e-6f);
    }
}

TEST_P(SchedulerTest, ZeroSamplesPerPixelFailWithTheZeroRaysMessage) {
    scheduler::WavefrontScheduler s = make_scheduler(2, 2);
    SceneSpec spec;
    spec.spheres = {material(1, 1, 1)};
    const Bound b = bind(s, spec, camera(2, 2, 0, 0.5f, {0, 0, 0}));
    auto iterations = frame(s, b);
    ASSERT_FALSE(iterations.ok());
    EXPECT_EQ(iterations.error().kind(), ErrorKind::Render);
    EXPECT_EQ(iterations.error().message(),
              "wavefront raygen produced zero active rays; queue state or active-count readback is broken");
    EXPECT_EQ(s.frame_count(), 0u);
}

// A white diffuse sphere filling the view: every camera ray continues. Four
// samples per pixel fill the frame's ring of rays in each iteration and the
// continuations reuse its slots, so the frame renders more rays than the
// ring holds; a fifth sample per pixel is more camera rays than it holds,
// and the frame fails instead of dropping them.
TEST_P(SchedulerTest, EachIterationsRaysMustFitTheRingNotTheWholeFrame) {
    SceneSpec spec;
    wavefront::Sphere ball = material(1, 1, 1);
    set3(ball.center, 0, 0, -5);
    ball.radius = 3.0f;
    spec.spheres = {ball};
    {
        scheduler::WavefrontScheduler s = make_scheduler(2, 2);
        const Bound b = bind(s, spec, camera(2, 2, 4, 0.2f, {0, 0, 0}));
        auto iterations = frame(s, b);
        ASSERT_TRUE(iterations.ok()) << iterations.error().display();
        EXPECT_GE(*iterations, 2u);
        EXPECT_TRUE(s.last_frame_complete());
        EXPECT_GT(read_as<wavefront::QueueHeader>(s.queues().ray_header.buffer(), 1)[0].in_count, 16u);
        EXPECT_EQ(s.frame_count(), 1u);
    }
    scheduler::WavefrontScheduler s = make_scheduler(2, 2);
    const Bound b = bind(s, spec, camera(2, 2, 5, 0.2f, {0, 0, 0}));
    auto iterations = frame(s, b);
    ASSERT_FALSE(iterations.ok());
    EXPECT_EQ(iterations.error().message(), "wavefront ray queue overflow: 20 rays pushed into capacity 16");
    EXPECT_EQ(s.frame_count(), 0u);
}

// Two samples per pixel on a ground lit by the sun, an area light and the
// environment: the rays fit (eight camera rays, eight continuations), but
// three shadow rays per hit do not; the frame fails instead of dropping
// light. One sample per pixel fits.
TEST_P(SchedulerTest, ShadowRaysBeyondTheQueueFailTheFrameInsteadOfBeingDropped) {
    SceneSpec spec;
    spec.spheres = {material(0.5f, 0.5f, 0.5f)};
    spec.ground = true;
    set3(spec.sun.direction, 0, -1, 0);
    spec.sun.intensity = 1.0f;
    set3(spec.sun.color, 1, 1, 1);
    spec.sun.importance = 1.0f;
    wavefront::AreaLight lamp;
    set3(lamp.position, 0, 3, 0);
    lamp.radius = 0.5f;
    set3(lamp.normal, 0, -1, 0);
    lamp.intensity = 1.0f;
    set3(lamp.color, 1, 1, 1);
    lamp.importance = 1.0f;
    spec.area = lamp;
    spec.environment = environment({0.5f, 0.5f, 0.5f}, {0, 0, 0});
    for (const std::uint32_t spp : {2u, 1u}) {
        scheduler::WavefrontScheduler s = make_scheduler(2, 2);
        const Bound b = bind(s, spec, camera(2, 2, spp, 0.3f, {0, 5, 0}, true));
        auto iterations = frame(s, b);
        if (spp == 1) {
            EXPECT_TRUE(iterations.ok()) << iterations.error().display();
            continue;
        }
        ASSERT_FALSE(iterations.ok());
        EXPECT_EQ(iterations.error().message(), "wavefront shadow queue overflow: 24 pushes into capacity 16");
        EXPECT_EQ(s.frame_count(), 0u);
    }
}

TEST_P(SchedulerTest, SpatialReuseWithoutTheSceneSpatialGroupFailsBeforeShading) {
    scheduler::WavefrontScheduler s = make_scheduler(2, 2);
    s.restir_enabled = true;
    s.restir_spatial_enabled = true;
    SceneSpec spec;
    spec.spheres = {material(1, 1, 1)};
    spec.environment = environment({0, 0, 0}, {0.5f, 0.5f, 0.5f});
    const Bound b = bind(s, spec, camera(2, 2, 1, 0.5f, {0, 0, 0}), /*scene_spatial=*/false);
    auto iterations = frame(s, b);
    ASSERT_FALSE(iterations.ok());
    EXPECT_EQ(iterations.error().message(), "ReSTIR spatial dispatch requires a scene binding");
    EXPECT_EQ(s.frame_count(), 0u);
    EXPECT_EQ(s.restir_spatial_dispatches(), 0u);
    // Failing before scatter, the sky never reached the pixels.
    for (const Vec4& pixel : accum_of(s, b)) EXPECT_EQ(pixel, (Vec4{0, 0, 0, 0}));
}

// A lit diffuse ground seen from above: the first frame copies the
// candidates to the final reservoirs, the second merges the history into
// them, and every successful frame with spatial reuse counts one pass.
TEST_P(SchedulerTest, TemporalReuseSkipsFrameZeroAndSpatialPassesCountOnePerFrame) {
    scheduler::WavefrontScheduler s = make_scheduler(2, 2);
    s.restir_enabled = true;
    s.restir_spatial_enabled = false;
    SceneSpec spec;
    spec.spheres = {material(0.5f, 0.5f, 0.5f)};
    spec.ground = true;
    set3(spec.sun.direction, 0, -1, 0);
    spec.sun.intensity = 2.0f;
    set3(spec.sun.color, 1, 1, 1);
    spec.sun.importance = 1.0f;
    const Bound b = bind(s, spec, camera(2, 2, 1, 0.5f, {0, 5, 0}, true));
    ASSERT_TRUE(frame(s, b).ok());
    const auto candidates0 = read_as<restir::Reservoir>(s.restir().candidate_reservoirs.buffer(), 4);
    const auto final0 = read_as<restir::Reservoir>(s.restir().final_reservoirs.buffer(), 4);
    ASSERT_EQ(std::memcmp(candidates0.data(), final0.data(), 4 * sizeof(restir::Reservoir)), 0);
    ASSERT_TRUE(frame(s, b).ok());
    const auto candidates1 = read_as<restir::Reservoir>(s.restir().candidate_reservoirs.buffer(), 4);
    const auto final1 = read_as<restir::Reservoir>(s.restir().final_reservoirs.buffer(), 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_GT(candidates1[k].m, 0u);
        EXPECT_EQ(final1[k].m, final0[k].m + candidates1[k].m) << "pixel " << k;
    }
    EXPECT_EQ(s.restir_spatial_dispatches(), 0u);

    s.restir_spatial_enabled = true;
    for (std::uint32_t k = 1; k <= 3; ++k) {
        ASSERT_TRUE(frame(s, b).ok());
        EXPECT_EQ(s.restir_spatial_dispatches(), k);
    }
    EXPECT_EQ(s.frame_count(), 5u);
}

// With temporal and spatial reuse every frame, the spatial pass adds eight
// neighbours' counts to the history each frame. Under one light every
// candidate has resampling weight 1, so a reservoir's contribution weight
// is exactly 1 however long its history; it stays 1 over many frames only
// if the history count is bounded (otherwise it wraps its 32 bits after
// about ten frames).
TEST_P(SchedulerTest, ReservoirHistoryStaysBoundedOverManyReusedFrames) {
    scheduler::WavefrontScheduler s = make_scheduler(3, 3);
    s.restir_enabled = true;
    s.restir_spatial_enabled = true;
    SceneSpec spec;
    spec.spheres = {material(0.5f, 0.5f, 0.5f)};
    spec.ground = true;
    set3(spec.sun.direction, 0, -1, 0);
    spec.sun.intensity = 1.0f;
    set3(spec.sun.color, 1, 1, 1);
    spec.sun.importance = 1.0f;
    wavefront::Uniforms u = camera(3, 3, 1, 0.5f, {0, 5, 0}, true);
    const Bound b = bind(s, spec, u);
    for (std::uint32_t k = 0; k < 24; ++k) {
        u.frame_index = k;
        u.seed_hi = 0x1234567u + 977u * k;
        gpu::write_value(queue(), b.uniforms, u);
        ASSERT_TRUE(frame(s, b).ok());
    }
    for (const restir::Reservoir& r : read_as<restir::Reservoir>(s.restir().final_reservoirs.buffer(), 9)) {
        EXPECT_NEAR(r.weight, 1.0f, 1e-3f) << "m " << r.m;
        EXPECT_LE(r.m, 9u * (20u * 4u + 4u));
        EXPECT_GT(r.m, 4u);
    }
}

// Direct sunlight on a diffuse ground with a black environment and sky:
// each pixel sees albedo / pi x E x cos, whether the reservoir's light is
// used (the directional estimate of the hit is then skipped) or not, and a
// material index beyond the table shades as material 0.
TEST_P(SchedulerTest, DirectSunlightIsCountedOnceWithOrWithoutTheReservoirLight) {
    struct Case {
        const char* name;
        bool restir;
        bool spatial;
        std::uint32_t enabled;
        std::uint32_t ground_material;
    };
    const Case cases[] = {
        {"no reuse", false, false, 0, 1},
        {"reservoirs computed but ignored", true, true, 0, 1},
        {"reservoir light, spatial", true, true, 1, 1},
        {"reservoir light, no spatial", true, false, 1, 1},
        {"material beyond the table", false, false, 0, 7},
    };
    const float cos_sun = 0.8f;
    for (const Case& c : cases) {
        scheduler::WavefrontScheduler s = make_scheduler(2, 2);
        s.restir_enabled = c.restir;
        s.restir_spatial_enabled = c.spatial;
        SceneSpec spec;
        const bool beyond = c.ground_material >= 2;
        spec.spheres = {material(beyond ? 0.6f : 0.1f, 0.3f, 0.2f), material(0.6f, 0.3f, 0.2f)};
        spec.ground = true;
        spec.ground_material = c.ground_material;
        set3(spec.sun.direction, 0.6f, -cos_sun, 0);
        spec.sun.intensity = 2.0f;
        set3(spec.sun.color, 1, 1, 1);
        spec.sun.importance = 1.0f;
        // A narrow view straight down: every pixel sees the ground along -y.
        const Bound b = bind(s, spec, camera(2, 2, 1, 0.01f, {0, 5, 0}, true));
        wavefront::RestirSettings settings{0, 1, std::bit_cast<std::uint32_t>(0.25f), c.enabled};
        gpu::write_value(queue(), s.restir().settings.buffer(), settings);
        auto iterations = frame(s, b);
        ASSERT_TRUE(iterations.ok()) << c.name << ": " << iterations.error().display();
        EXPECT_GE(*iterations, 2u) << c.name;  // the ground's continuations escape to a black sky
        const double sin_sun = std::sqrt(1.0 - double(cos_sun) * cos_sun);
        const auto f = surface_value({0, 1, 0}, {-sin_sun, cos_sun, 0}, {0, 1, 0}, {0.6, 0.3, 0.2}, 1.0);
        for (const Vec4& pixel : accum_of(s, b)) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(pixel[k], f[k] * 2.0 * cos_sun, 2e-4) << c.name << " " << k;
            EXPECT_EQ(pixel[3], 0.0f) << c.name;
        }
    }
}

// One camera ray between two nearly flat white mirrors keeps bouncing; the
// frame stops after sixteen iterations and the sixteenth hit pushes no
// continuation, so sixteen rays went through the ray queue: four times its
// capacity in an image of one pixel, whose ring reuses the slots.
TEST_P(SchedulerTest, AFrameNeverExceedsSixteenIterations) {
    for (const auto& [width, height] : {std::pair{2u, 2u}, std::pair{1u, 1u}, std::pair{1u, 2u}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        scheduler::WavefrontScheduler s = make_scheduler(width, height);  // capacity 4 a pixel
        SceneSpec spec;
        // An albedo above 1 keeps roulette from ending the path.
        wavefront::Sphere front = material(3, 3, 3, 0.0f);
        front.metallic = 1.0f;
        set3(front.center, 0, 0, -1005);
        front.radius = 1000.0f;
        wavefront::Sphere back = front;
        set3(back.center, 0, 0, 1005);
        spec.spheres = {front, back};
        wavefront::Uniforms u = camera(1, 1, 1, 1e-4f, {0, 0, 0});
        const Bound b = bind(s, spec, u);
        wavefront::RestirSettings settings{0, 1, 0, 0};  // no roulette threshold
        gpu::write_value(queue(), s.restir().settings.buffer(), settings);
        auto iterations = frame(s, b);
        ASSERT_TRUE(iterations.ok()) << iterations.error().display();
        EXPECT_EQ(*iterations, 16u);
        EXPECT_TRUE(s.last_frame_complete());
        EXPECT_EQ(read_as<wavefront::QueueHeader>(s.queues().ray_header.buffer(), 1)[0].in_count, 16u);
    }
}

#ifdef QUARVEX_TRACE_FAILPOINTS
TEST_P(SchedulerTest, TheFaultsOfATestBuildStopAfterOneIterationAndSkipTheSpatialPass) {
    scheduler::WavefrontScheduler s = make_scheduler(2, 2);
    s.restir_enabled = true;
    s.restir_spatial_enabled = true;
    SceneSpec spec;
    spec.spheres = {material(0.5f, 0.5f, 0.5f)};
    spec.ground = true;
    const Bound b = bind(s, spec, camera(2, 2, 1, 0.5f, {0, 5, 0}, true));
    {
        scheduler::failpoints::ScopedFrameFaults faults({.single_iteration = true, .skip_spatial_pass = true});
        auto iterations = frame(s, b);
        ASSERT_TRUE(iterations.ok());
        EXPECT_EQ(*iterations, 1u);
        EXPECT_FALSE(s.last_frame_complete());  // cut short with rays queued
        EXPECT_EQ(s.restir_spatial_dispatches(), 0u);
    }
    auto iterations = frame(s, b);
    ASSERT_TRUE(iterations.ok());
    EXPECT_GE(*iterations, 2u);
    EXPECT_TRUE(s.last_frame_complete());
    EXPECT_EQ(s.restir_spatial_dispatches(), 1u);
}
#endif

// The second scene-spatial group replaces the first. Spatial reuse weighs
// the reservoirs' light (index 0) by its share of the group's light
// importance: in a group whose light 0 has importance 0 beside one of
// importance 1, every final reservoir gets weight 0 (shading then falls back
// to its own estimate). After that group and then the lit light alone, the
// weights are those of the lit light alone.
TEST_P(SchedulerTest, ASecondSceneSpatialGroupReplacesTheFirst) {
    SceneSpec spec;
    spec.spheres = {material(0.5f, 0.5f, 0.5f)};
    spec.ground = true;
    set3(spec.sun.direction, 0, -1, 0);
    spec.sun.intensity = 2.0f;
    set3(spec.sun.color, 1, 1, 1);
    spec.sun.importance = 1.0f;
    wavefront::DirectionalLight unselected = spec.sun;
    unselected.importance = 0.0f;
    const std::vector<wavefront::DirectionalLight> unselected_first = {unselected, spec.sun};
    const std::vector<wavefront::DirectionalLight> lit_only = {spec.sun};
    const auto final_weights = [&](std::vector<const std::vector<wavefront::DirectionalLight>*> spatial_lights) {
        scheduler::WavefrontScheduler s = make_scheduler(2, 2);
        s.restir_enabled = true;
        s.restir_spatial_enabled = true;
        const Bound b = bind(s, spec, camera(2, 2, 1, 0.5f, {0, 5, 0}, true), false);
        std::vector<gpu::Buffer> kept;
        for (const std::vector<wavefront::DirectionalLight>* lights : spatial_lights) {
            kept.push_back(storage_of(*lights));
            EXPECT_TRUE(s.init_restir_scene_spatial_bind_group(b.area_lights, kept.back()).ok());
        }
        EXPECT_TRUE(frame(s, b).ok());
        std::vector<float> weights;
        for (const restir::Reservoir& r : read_as<restir::Reservoir>(s.restir().final_reservoirs.buffer(), 4))
            weights.push_back(r.weight);
        return weights;
    };
    const auto replaced = final_weights({&unselected_first, &lit_only});
    const auto lit = final_weights({&lit_only});
    const auto unlit = final_weights({&unselected_first});
    for (int k = 0; k < 4; ++k) {
        EXPECT_GT(lit[k], 0.5f) << k;
        EXPECT_EQ(replaced[k], lit[k]) << k;
        EXPECT_EQ(unlit[k], 0.0f) << k;
    }
}

QV_GPU_TEST_ON_BACKENDS(SchedulerTest);

// On the binary's shared device (the WebGPU default limits), the scheduler
// refuses to start instead of building pipelines the device rejects.
class SchedulerLimitsTest : public gpu::testing::GpuTest {};

TEST_P(SchedulerLimitsTest, ADeviceWithTooFewStorageBuffersPerStageIsRefused) {
    auto limits = gpu::device_limits(device());
    ASSERT_TRUE(limits.ok());
    const std::uint32_t allowed = limits->max_storage_buffers_per_shader_stage;
    if (allowed >= scheduler::kStorageBuffersPerStage) GTEST_SKIP() << "the shared device binds " << allowed;
    auto scheduler = scheduler::WavefrontScheduler::create(device(), queue(), 1, 1);
    ASSERT_FALSE(scheduler.ok());
    EXPECT_EQ(scheduler.error().kind(), ErrorKind::Render);
    EXPECT_EQ(scheduler.error().message(),
              "wavefront path tracer needs 26 storage buffers per compute stage; the device allows " +
                  std::to_string(allowed));
}

QV_GPU_TEST_ON_BACKENDS(SchedulerLimitsTest);

}  // namespace
}  // namespace qv::trace::testing
