// The terrain G-buffer entry on the GPU against a double-precision model:
// every pixel's centre ray is rebuilt here and intersected with each
// bilinear cell of the heightfield exactly (the gap between a straight ray
// and a bilinear patch is quadratic in t), so hits, misses, hit points and
// normals are predicted without the pyramid the kernel descends.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <cassert>
#include <random>

#include "gpu/context/gpu_context.hpp"
#include "render/terrain_minmax/terrain_heightfield.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "trace/hybrid/earth_curvature.hpp"
#include "trace/hybrid/hybrid_scene.hpp"
#include "trace/hybrid/path_tracer.hpp"
#include "trace/hybrid/readbacks.hpp"
#include "trace/hybrid/terrain_pt_scene.hpp"
#include "trace/hybrid/terrain_reference_uniforms.hpp"

namespace qv::trace::hybrid {
namespace {

using Vec3d = std::array<double, 3>;

struct Dem {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<float> heights;
    float at(std::uint32_t i, std::uint32_t j) const { return heights[std::size_t{j} * width + i]; }
};

Dem make_dem(std::uint32_t n, const std::function<float(float, float)>& h) {
    Dem dem{n, n, {}};
    const float half = 0.5f * static_cast<float>(n - 1);
    for (std::uint32_t j = 0; j < n; ++j)
        for (std::uint32_t i = 0; i < n; ++i) dem.heights.push_back(h(static_cast<float>(i) - half, static_cast<float>(j) - half));
    return dem;
}

struct ModelHit {
    double t;
    Vec3d point;
    Vec3d normal;
};

// The nearest t > tmin where the ray meets a cell's bilinear patch (spacing 1).
std::optional<ModelHit> model_trace(const Dem& dem, const Vec3d& o, const Vec3d& d) {
    const double ox = -0.5 * (dem.width - 1);
    const double oz = -0.5 * (dem.height - 1);
    std::optional<ModelHit> best;
    for (std::uint32_t j = 0; j + 1 < dem.height; ++j) {
        for (std::uint32_t i = 0; i + 1 < dem.width; ++i) {
            const double h00 = dem.at(i, j), h10 = dem.at(i + 1, j), h01 = dem.at(i, j + 1), h11 = dem.at(i + 1, j + 1);
            const double x0 = ox + i, z0 = oz + j;
            // The ray's span over the cell's xz square.
            double enter = 1e-3, exit = 1e30;
            for (int axis : {0, 2}) {
                const double lo = axis == 0 ? x0 : z0;
                if (std::abs(d[axis]) < 1e-15) {
                    if (o[axis] < lo || o[axis] > lo + 1) enter = 2e30;
                    continue;
                }
                double ta = (lo - o[axis]) / d[axis], tb = (lo + 1 - o[axis]) / d[axis];
                if (ta > tb) std::swap(ta, tb);
                enter = std::max(enter, ta);
                exit = std::min(exit, tb);
            }
            if (enter > exit) continue;
            // u = u0 + du t, v = v0 + dv t; gap = A t^2 + B t + C.
            const double u0 = o[0] - x0, du = d[0], v0 = o[2] - z0, dv = d[2];
            const double k = h00 - h10 - h01 + h11;
            const double A = -k * du * dv;
            const double B = d[1] - (h10 - h00) * du - (h01 - h00) * dv - k * (u0 * dv + v0 * du);
            const double C = o[1] - h00 - (h10 - h00) * u0 - (h01 - h00) * v0 - k * u0 * v0;
            std::vector<double> roots;
            if (std::abs(A) < 1e-14) {
                if (std::abs(B) > 0) roots.push_back(-C / B);
            } else {
                const double disc = B * B - 4 * A * C;
                if (disc >= 0) {
                    roots.push_back((-B - std::sqrt(disc)) / (2 * A));
                    roots.push_back((-B + std::sqrt(disc)) / (2 * A));
                }
            }
            for (const double t : roots) {
                if (t < enter || t > exit || (best && t >= best->t)) continue;
                const double u = std::clamp(u0 + du * t, 0.0, 1.0), v = std::clamp(v0 + dv * t, 0.0, 1.0);
                const double dhdu = (h10 - h00) * (1 - v) + (h11 - h01) * v;
                const double dhdv = (h01 - h00) * (1 - u) + (h11 - h10) * u;
                const double n = std::sqrt(dhdu * dhdu + 1 + dhdv * dhdv);
                best = ModelHit{t, {o[0] + d[0] * t, o[1] + d[1] * t, o[2] + d[2] * t}, {-dhdu / n, 1 / n, -dhdv / n}};
            }
        }
    }
    return best;
}

// The kernel's descent in doubles: nodes from the pyramid's root, slab
// tests, min-max culling, children pushed far to near on a 64-entry stack.
// Returns the nearest hit (by the exact cell model) and the deepest stack.
struct DescentResult {
    std::optional<double> t;
    std::size_t deepest = 0;
};

DescentResult model_descent(const Dem& dem, const ::qv::render::terrain_minmax::MinMaxMips& mips, const Vec3d& o,
                            const Vec3d& d) {
    const double ox = -0.5 * (dem.width - 1);
    const double oz = -0.5 * (dem.height - 1);
    const auto [cells_x, cells_z] = mips.cells;
    const auto span = [&](std::uint32_t level, std::uint32_t x, std::uint32_t z) -> std::pair<double, double> {
        const std::uint32_t x0 = x << level, z0 = z << level;
        if (x0 >= cells_x || z0 >= cells_z) return {1.0, 0.0};
        const std::uint32_t x1 = std::min((x + 1) << level, cells_x), z1 = std::min((z + 1) << level, cells_z);
        double enter = 1e-3, exit = 1e30;
        const double lo[2] = {ox + x0, oz + z0}, hi[2] = {ox + x1, oz + z1};
        for (int a = 0; a < 2; ++a) {
            const int axis = a == 0 ? 0 : 2;
            const double inv = std::abs(d[axis]) < 1e-12 ? (d[axis] >= 0 ? 1e12 : -1e12) : 1.0 / d[axis];
            double ta = (lo[a] - o[axis]) * inv, tb = (hi[a] - o[axis]) * inv;
            if (ta > tb) std::swap(ta, tb);
            enter = std::max(enter, ta);
            exit = std::min(exit, tb);
        }
        return {enter, exit};
    };
    DescentResult result;
    std::vector<std::array<std::uint32_t, 3>> stack{{static_cast<std::uint32_t>(mips.levels.size() - 1), 0, 0}};
    while (!stack.empty()) {
        result.deepest = std::max(result.deepest, stack.size());
        const auto [level, x, z] = stack.back();
        stack.pop_back();
        auto [t0, t1] = span(level, x, z);
        if (result.t) t1 = std::min(t1, *result.t);
        if (t0 > t1) continue;
        const auto [low, high] = mips.levels[level][std::size_t{z} * mips.level_sizes[level].first + x];
        const double y0 = o[1] + d[1] * t0, y1 = o[1] + d[1] * t1;
        if (std::min(y0, y1) > high || std::max(y0, y1) < low) continue;
        if (level == 0) {
            Dem cell{2, 2, {dem.at(x, z), dem.at(x + 1, z), dem.at(x, z + 1), dem.at(x + 1, z + 1)}};
            // The one cell as a 2 x 2 DEM centred on the origin.
            const Vec3d shifted{o[0] - (ox + x + 0.5), o[1], o[2] - (oz + z + 0.5)};
            const auto hit = model_trace(cell, shifted, d);
            if (hit && hit->t <= t1 && (!result.t || hit->t < *result.t)) result.t = hit->t;
            continue;
        }
        std::vector<std::pair<double, std::array<std::uint32_t, 3>>> children;
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::array<std::uint32_t, 3> child{level - 1, 2 * x + (k & 1), 2 * z + (k >> 1)};
            const auto [c0, c1] = span(child[0], child[1], child[2]);
            if (c0 <= (result.t ? std::min(c1, *result.t) : c1)) children.push_back({c0, child});
        }
        std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& child : children) {
            // Three of the four children at most survive above each popped
            // node, so the stack never needs more than 64 entries.
            assert(stack.size() < 64);
            stack.push_back(child.second);
        }
    }
    return result;
}

Vec3d unit(const Vec3d& v) {
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / n, v[1] / n, v[2] / n};
}

// The kernel's unjittered centre ray of pixel (x, y), in doubles.
Vec3d centre_ray(const FrameUniforms& u, std::uint32_t x, std::uint32_t y) {
    const double ndc_x = ((x + 0.5) / u.width) * 2.0 - 1.0;
    const double ndc_y = (1.0 - (y + 0.5) / u.height) * 2.0 - 1.0;
    const double half_h = std::tan(0.5 * double(u.cam_fov_y));
    const double half_w = double(u.cam_aspect) * half_h;
    const Vec3d c = unit({ndc_x * half_w, ndc_y * half_h, -1.0});
    Vec3d d{};
    for (int k = 0; k < 3; ++k) d[k] = c[0] * u.cam_right[k] + c[1] * u.cam_up[k] - c[2] * u.cam_forward[k];
    return unit(d);
}

struct GBuffer {
    std::vector<float> normal_roughness;  // four per pixel
    std::vector<float> position;
};

template <class T>
Result<gpu::resources::TrackedBuffer> gbuffer_test_uniform(const gpu::Device& device, const char* label, const T& value) {
    return gpu::resources::tracked_create_buffer_init(
        device, {label, gpu::bytes_of(std::span<const T>(&value, 1)), WGPUBufferUsage_Uniform});
}

class TerrainGBuffer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto made = HybridPathTracer::create();
        ASSERT_TRUE(made.ok()) << made.error().display();
        tracer_.emplace(std::move(*made));
    }
    static void TearDownTestSuite() { tracer_.reset(); }

    static TerrainReferenceDesc view(std::uint32_t size, const std::array<float, 3>& origin) {
        TerrainReferenceDesc d;
        d.width = d.height = d.full_width = d.full_height = size;
        d.origin = origin;
        d.look_at = {0.0f, 0.0f, 0.0f};
        d.fov_y = 60.0f;
        return d;
    }

    static GBuffer run(const Dem& dem, const TerrainReferenceDesc& desc) {
        GBuffer out;
        auto context = gpu::context::try_ctx();
        EXPECT_TRUE(context.ok());
        const gpu::Device& device = (*context)->device();
        const gpu::Queue& queue = (*context)->queue();
        auto scene = TerrainPtScene::create(device, queue, dem.heights, dem.width, dem.height, {}, std::nullopt,
                                            std::nullopt);
        EXPECT_TRUE(scene.ok()) << scene.error().full_text();
        if (!scene.ok()) return out;
        const FrameUniforms frame = terrain_frame_uniforms(desc);
        const LightingUniforms lighting = terrain_lighting_uniforms(desc);
        const HybridUniforms counts = terrain_hybrid_uniforms(desc, 0);
        const TerrainPtUniforms terrain = scene->uniforms(1);
        const EarthCurvatureUniforms curvature{};
        const std::uint64_t bytes = std::uint64_t{desc.width} * desc.height * 16;
        auto base = gbuffer_test_uniform(device, "terrain gbuffer test base", frame);
        auto light = gbuffer_test_uniform(device, "terrain gbuffer test lighting", lighting);
        auto hybrid = gbuffer_test_uniform(device, "terrain gbuffer test hybrid", counts);
        auto terrain_ubo = gbuffer_test_uniform(device, "terrain gbuffer test terrain", terrain);
        auto curvature_ubo = gbuffer_test_uniform(device, "terrain gbuffer test curvature", curvature);
        const std::array<SphereRecord, 2> spheres{};
        auto sphere_buffer = gpu::resources::tracked_create_buffer_init(
            device, {"terrain gbuffer test spheres", gpu::bytes_of(std::span<const SphereRecord>(spheres)),
                     WGPUBufferUsage_Storage});
        const auto usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc;
        auto nr = gpu::resources::tracked_create_buffer(device, {"terrain gbuffer test nr", bytes, usage});
        auto pos = gpu::resources::tracked_create_buffer(device, {"terrain gbuffer test pos", bytes, usage});
        EXPECT_TRUE(base.ok() && light.ok() && hybrid.ok() && terrain_ubo.ok() && curvature_ubo.ok() &&
                    sphere_buffer.ok() && nr.ok() && pos.ok());
        HybridScene empty;
        EXPECT_TRUE(empty.prepare_gpu_resources().ok());
        auto mesh_entries = empty.get_mesh_bind_entries();
        EXPECT_TRUE(mesh_entries.ok());
        const HybridBindGroupLayouts& layouts = tracer_->layouts();
        auto group0 = gpu::create_bind_group(device, "terrain gbuffer test bg0", layouts.uniforms,
                                             {gpu::buffer_entry(0, base->buffer()), gpu::buffer_entry(1, light->buffer())});
        std::vector<WGPUBindGroupEntry> scene_entries{gpu::buffer_entry(0, sphere_buffer->buffer()),
                                                      gpu::buffer_entry(1, hybrid->buffer())};
        for (std::size_t k = 0; k < mesh_entries->size(); ++k) {
            WGPUBindGroupEntry entry = (*mesh_entries)[k];
            entry.binding = static_cast<std::uint32_t>(k + 2);
            scene_entries.push_back(entry);
        }
        auto group1 = gpu::create_bind_group(device, "terrain gbuffer test bg1", layouts.scene, scene_entries);
        const gpu::TextureView height_view = gpu::whole_view(scene->pyramid().height_texture().texture());
        const gpu::TextureView minmax_view = gpu::whole_view(scene->pyramid().minmax_texture().texture());
        auto group2 = gpu::create_bind_group(device, "terrain gbuffer test bg2", layouts.terrain_gbuffer,
                                             {gpu::view_entry(1, height_view), gpu::view_entry(2, minmax_view),
                                              gpu::buffer_entry(3, terrain_ubo->buffer()),
                                              gpu::buffer_entry(8, nr->buffer()), gpu::buffer_entry(9, pos->buffer()),
                                              gpu::buffer_entry(10, curvature_ubo->buffer())});
        EXPECT_TRUE(group0.ok() && group1.ok() && group2.ok());
        auto pipeline = tracer_->terrain_gbuffer_pipeline().usable();
        EXPECT_TRUE(pipeline.ok());
        if (!pipeline.ok() || !group2.ok()) return out;
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "terrain gbuffer test");
        {
            gpu::ComputePass compute = gpu::begin_compute_pass(encoder, "terrain gbuffer test pass");
            compute.set_pipeline(**pipeline);
            compute.set_bind_group(0, *group0);
            compute.set_bind_group(1, *group1);
            compute.set_bind_group(2, *group2);
            compute.dispatch((desc.width + 7) / 8, (desc.height + 7) / 8, 1);
        }
        auto commands = gpu::finish_commands(device, encoder);
        EXPECT_TRUE(commands.ok());
        gpu::submit(queue, {&*commands});
        const auto floats = [&](const gpu::resources::TrackedBuffer& buffer) {
            auto read = render_terrain::read_buffer(device, queue, buffer, bytes);
            EXPECT_TRUE(read.ok()) << read.error().full_text();
            std::vector<float> values(bytes / 4);
            if (read.ok()) std::memcpy(values.data(), read->data(), bytes);
            return values;
        };
        out.normal_roughness = floats(*nr);
        out.position = floats(*pos);
        return out;
    }

    // Every pixel against the model: hit or miss, and where and how it faces.
    static void expect_model(const Dem& dem, const TerrainReferenceDesc& desc, int* hits, int* misses) {
        const GBuffer g = run(dem, desc);
        ASSERT_EQ(g.position.size(), std::size_t{desc.width} * desc.height * 4);
        const FrameUniforms frame = terrain_frame_uniforms(desc);
        const Vec3d origin{desc.origin[0], desc.origin[1], desc.origin[2]};
        for (std::uint32_t y = 0; y < desc.height; ++y) {
            for (std::uint32_t x = 0; x < desc.width; ++x) {
                const std::size_t p = (std::size_t{y} * desc.width + x) * 4;
                const auto hit = model_trace(dem, origin, centre_ray(frame, x, y));
                const std::string where = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                if (!hit) {
                    ++*misses;
                    EXPECT_EQ(std::vector<float>(g.normal_roughness.begin() + p, g.normal_roughness.begin() + p + 4),
                              (std::vector<float>{0, 0, 1, 1})) << where;
                    EXPECT_EQ(std::vector<float>(g.position.begin() + p, g.position.begin() + p + 4),
                              (std::vector<float>{0, 0, 0, 0})) << where;
                    continue;
                }
                ++*hits;
                EXPECT_EQ(g.position[p + 3], 1.0f) << where;
                EXPECT_EQ(g.normal_roughness[p + 3], 1.0f) << where;
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(g.position[p + k], hit->point[k], 1e-4 * hit->t) << where << " axis " << k;
                    EXPECT_NEAR(g.normal_roughness[p + k], hit->normal[k], 1e-4) << where << " axis " << k;
                }
            }
        }
    }

    static inline std::optional<HybridPathTracer> tracer_;
};

TEST_F(TerrainGBuffer, AFlatDemFacesUpAndEveryMissIsSky) {
    const Dem flat = make_dem(9, [](float, float) { return 0.0f; });
    int hits = 0, misses = 0;
    expect_model(flat, view(16, {0.0f, 6.0f, 9.0f}), &hits, &misses);
    EXPECT_GT(hits, 40);
    EXPECT_GT(misses, 40);
    // The model's normal on a flat DEM is (0, 1, 0) exactly.
    const GBuffer g = run(flat, view(16, {0.0f, 6.0f, 9.0f}));
    const std::size_t centre = (std::size_t{8} * 16 + 8) * 4;
    EXPECT_EQ(std::vector<float>(g.normal_roughness.begin() + centre, g.normal_roughness.begin() + centre + 4),
              (std::vector<float>{0, 1, 0, 1}));
}

TEST_F(TerrainGBuffer, AnOrthographicSensorViewHitsStraightBelowEachPixel) {
    const Dem flat = make_dem(9, [](float, float) { return 0.0f; });
    TerrainReferenceDesc desc = view(8, {0.0f, 6.0f, 0.0f});
    desc.up = {0.0f, 0.0f, -1.0f};
    desc.camera_flags = 1;
    desc.camera_model = 1;
    desc.half_height = 2.0f;
    desc.fov_y = 0.0f;
    const GBuffer g = run(flat, desc);
    ASSERT_EQ(g.position.size(), std::size_t{8} * 8 * 4);
    // Parallel rays straight down: pixel centres land on the 4 x 4 square
    // around the origin, right along +x and up along -z.
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const std::size_t p = (std::size_t{y} * 8 + x) * 4;
            const float ndc_x = (static_cast<float>(x) + 0.5f) / 8.0f * 2.0f - 1.0f;
            const float ndc_y = (1.0f - (static_cast<float>(y) + 0.5f) / 8.0f) * 2.0f - 1.0f;
            EXPECT_NEAR(g.position[p + 0], 2.0f * ndc_x, 1e-5f) << x << "," << y;
            EXPECT_NEAR(g.position[p + 1], 0.0f, 1e-5f) << x << "," << y;
            EXPECT_NEAR(g.position[p + 2], -2.0f * ndc_y, 1e-5f) << x << "," << y;
            EXPECT_EQ(g.position[p + 3], 1.0f) << x << "," << y;
        }
    }
}

TEST_F(TerrainGBuffer, APlaneAndARidgeAgreeWithTheExactModel) {
    const Dem plane = make_dem(17, [](float x, float z) { return 2.0f * x + 3.0f * z; });
    int hits = 0, misses = 0;
    expect_model(plane, view(16, {0.5f, 40.0f, -14.0f}), &hits, &misses);
    EXPECT_GT(hits, 20) << hits;
    EXPECT_GT(misses, 20) << misses;
    const Dem ridge = make_dem(33, [](float x, float) { return std::max(0.0f, 3.0f - 1.5f * std::abs(x * 0.5f)); });
    hits = misses = 0;
    expect_model(ridge, view(16, {5.0f, 12.0f, 20.0f}), &hits, &misses);
    EXPECT_GT(hits, 40) << hits;
}

TEST(TerrainDescentModel, FindsTheNearestCellAndStaysWithinTheStack) {
    std::mt19937 rng(20261230);
    std::uniform_real_distribution<float> relief(-3.0f, 3.0f);
    const Dem rough = make_dem(33, [&](float, float) { return relief(rng); });
    auto mips = ::qv::render::terrain_minmax::build_minmax_mips(rough.heights, rough.width, rough.height);
    ASSERT_TRUE(mips.ok());
    std::uniform_real_distribution<double> spread(-20.0, 20.0);
    std::size_t deepest = 0;
    int hits = 0;
    for (int i = 0; i < 2000; ++i) {
        const Vec3d o{spread(rng), 8.0 + std::abs(spread(rng)), spread(rng)};
        const Vec3d target{spread(rng) * 0.8, relief(rng), spread(rng) * 0.8};
        const Vec3d d = unit({target[0] - o[0], target[1] - o[1], target[2] - o[2]});
        const DescentResult descent = model_descent(rough, *mips, o, d);
        const auto exact = model_trace(rough, o, d);
        deepest = std::max(deepest, descent.deepest);
        ASSERT_EQ(descent.t.has_value(), exact.has_value()) << i;
        if (exact) {
            ++hits;
            EXPECT_NEAR(*descent.t, exact->t, 1e-9 * exact->t) << i;
        }
    }
    EXPECT_GT(hits, 500);
    EXPECT_LE(deepest, 64u);
}

}  // namespace
}  // namespace qv::trace::hybrid
