// The hard-proxy reference on a real device, seen from straight above: one
// splat floating over a flat terrain casts its shadow where the sun says,
// a LiDAR point shows as a green proxy, the sky is black, each pixel's
// class names what it shows; plus its seeds and waits, its refusals and
// its repeatability.
#include "trace/fused_reference/render_fused_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "foundation/memory/registry.hpp"
#include "points/splat/fake_page_source.hpp"
#include "repro/certificate/capture.hpp"
#include "points/splat/fused_scene.hpp"
#include "points/splat/fused_scene_builder.hpp"
#include "support/test_pictures.hpp"
#include "trace/trace_gpu_test.hpp"

namespace qv::trace::fused_reference {
namespace {

using points::splat::PageKind;
using points::splat::PageMeta;
using points::splat::testing::FakePageSource;

constexpr std::uint32_t kSize = 32;
// The camera 10 above the origin with a 45 degree view sees the ground
// plane 2 x 10 tan(22.5 deg) = 8.28 across: 0.259 a pixel.
constexpr float kPixel = 8.2843f / kSize;

// The pixel that sees ground point (x, z): image right is +x, image down +z.
std::size_t pixel_at(float x, float z) {
    const auto col = static_cast<std::size_t>(std::floor(x / kPixel + kSize / 2.0f));
    const auto row = static_cast<std::size_t>(std::floor(z / kPixel + kSize / 2.0f));
    return row * kSize + col;
}

// Page loads of every scene the tests build, counted across sources.
// The class of an in-image pixel (255, with a failure, for one the output
// refuses).
std::uint8_t class_at(const hybrid::FusedReferenceOutput& out, std::size_t pixel) {
    const auto kind = out.pixel_class(pixel);
    EXPECT_TRUE(kind.ok()) << pixel;
    return kind.ok() ? *kind : std::uint8_t{255};
}

std::atomic<int> g_page_loads{0};

std::shared_ptr<const points::splat::FusedScene> splat_and_point_scene(float lidar_opacity = 1.0f) {
    // An opaque splat 1.5 above the origin, 0.3 each way (a proxy of radius
    // 1.034 x 1.874 x 0.3 = 0.58), and one LiDAR point at (2.5, 0.4, -2.5).
    auto splats = std::make_shared<FakePageSource>(
        PageKind::Splat, std::vector<PageMeta>{{1, {-1, 0.5f, -1}, {1, 2.5f, 1}, PageKind::Splat}});
    splats->payload = [](std::uint32_t) -> Result<points::splat::SharedPayload> {
        ++g_page_loads;
        points::splat::SplatChunk chunk;
        chunk.positions = {{0.0f, 1.5f, 0.0f}};
        chunk.scales = {{0.3f, 0.3f, 0.3f}};
        chunk.rotations = {{1, 0, 0, 0}};
        chunk.opacities = {1.0f};
        chunk.sh0 = {{0, 0, 0}};
        return std::make_shared<const points::splat::PagePayload>(std::move(chunk));
    };
    auto points = std::make_shared<FakePageSource>(
        PageKind::Point, std::vector<PageMeta>{{1, {2.5f, 0.4f, -2.5f}, {2.5f, 0.4f, -2.5f}, PageKind::Point}});
    points->payload = [](std::uint32_t) -> Result<points::splat::SharedPayload> {
        ++g_page_loads;
        points::splat::PointPayload p;
        p.positions = {{2.5f, 0.4f, -2.5f}};
        p.colors = {{1, 1, 1}};
        return std::make_shared<const points::splat::PagePayload>(std::move(p));
    };
    points::splat::FusionParams params;
    params.lidar_radius = 0.5f;  // rh = 0.354, an icosahedron about 3 pixels across
    params.lidar_opacity = lidar_opacity;
    params.lidar_surfels = false;
    auto scene = points::splat::FusedScene::create({splats, points}, params);
    EXPECT_TRUE(scene.ok()) << scene.error().message();
    return std::make_shared<const points::splat::FusedScene>(std::move(*scene));
}

std::shared_ptr<const points::splat::FusedTerrainDesc> flat_terrain(std::uint32_t samples = 7) {
    auto terrain = std::make_shared<points::splat::FusedTerrainDesc>();
    terrain->width = terrain->height = samples;  // [-3, 3] in x and z at spacing 1
    terrain->heights.assign(std::size_t{samples} * samples, 0.0f);
    return terrain;
}

hybrid::FusedReferenceDesc top_down_desc() {
    hybrid::FusedReferenceDesc d;
    d.scene = splat_and_point_scene();
    d.terrain = flat_terrain();
    d.region_min = {-5, -1, -5};
    d.region_max = {5, 5, 5};
    d.cam_origin = {0, 10, 0};
    d.cam_look_at = {0, 0, 0};
    d.cam_up = {0, 0, -1};
    d.fov_y_deg = 45.0f;
    // The sun 45 degrees up in the +x direction: the splat's shadow falls
    // 1.5 toward -x.
    d.sun_azimuth_deg = 0.0f;
    d.sun_elevation_deg = 45.0f;
    d.sun_intensity = 3.0f;
    d.sun_color = {1, 1, 1};
    d.width = d.height = kSize;
    d.frames = 4;
    d.seed = 7;
    return d;
}

void save_reference_pictures(const std::string& name, const hybrid::FusedReferenceOutput& out) {
    std::vector<std::uint8_t> shaded(4 * out.radiance.size() / 3), classes(shaded.size());
    const std::uint8_t class_colours[4][3] = {{0, 0, 0}, {128, 128, 128}, {220, 60, 60}, {60, 220, 60}};
    for (std::size_t p = 0; p < out.depth.size(); ++p) {
        for (int c = 0; c < 3; ++c) {
            const float v = std::clamp(out.radiance[3 * p + c], 0.0f, 1.0f);
            shaded[4 * p + c] = static_cast<std::uint8_t>(std::lround(255.0f * std::pow(v, 1.0f / 2.2f)));
            classes[4 * p + c] = class_colours[std::min<std::uint8_t>(class_at(out, p), 3)][c];
        }
        shaded[4 * p + 3] = classes[4 * p + 3] = 255;
    }
    qv::testing::save_test_png(name + "_radiance", shaded, out.width, out.height);
    qv::testing::save_test_png(name + "_classes", classes, out.width, out.height);
}

float luminance(const hybrid::FusedReferenceOutput& out, std::size_t p) {
    return (out.radiance[3 * p] + out.radiance[3 * p + 1] + out.radiance[3 * p + 2]) / 3.0f;
}

class FusedReferenceRender : public trace::testing::TraceGpuTest {
protected:
    Result<hybrid::FusedReferenceOutput> render(const hybrid::FusedReferenceDesc& desc, ReferenceRunLog* log = nullptr) {
        return render_fused_reference(device(), queue(), desc, log);
    }
};

TEST_P(FusedReferenceRender, TheSplatShadowsTheGroundWhereTheSunPredictsAndEveryPixelHasItsClass) {
    auto out = render(top_down_desc());
    ASSERT_TRUE(out.ok()) << out.error().display();
    save_reference_pictures("fused_reference_top_down", *out);
    ASSERT_EQ(out->radiance.size(), 3u * kSize * kSize);
    ASSERT_EQ(out->depth.size(), std::size_t{kSize} * kSize);
    EXPECT_EQ(out->terrain_triangles, 72u);
    EXPECT_EQ(out->splat_proxies, 1u);
    EXPECT_EQ(out->lidar_proxies, 1u);

    // The splat straight below the camera, its top 10 - 1.5 - 0.58 away
    // (depths are distances along the ray).
    const std::size_t splat = pixel_at(0.1f, 0.1f);
    EXPECT_EQ(class_at(*out, splat), 2);
    EXPECT_NEAR(out->depth[splat], 7.92f, 0.1f);
    // The LiDAR point.
    EXPECT_EQ(class_at(*out, pixel_at(2.5f, -2.5f)), 3);
    // Bare ground: lit at x = +1.5, in the splat's shadow at x = -1.5.
    const std::size_t lit = pixel_at(1.5f, 0.1f);
    const std::size_t shadowed = pixel_at(-1.5f, 0.1f);
    EXPECT_EQ(class_at(*out, lit), 1);
    EXPECT_EQ(class_at(*out, shadowed), 1);
    EXPECT_NEAR(out->depth[lit], std::hypot(10.0f, 1.5f), 0.05f);
    // Lambert: 0.5 / pi x 3 x cos 45 = 0.338 in each channel, plus a little
    // light the splat sends back.
    EXPECT_NEAR(luminance(*out, lit), 0.338f, 0.03f);
    EXPECT_LT(luminance(*out, shadowed), 0.1f * luminance(*out, lit));
    // Beyond the terrain's edge (x, z = +-3) the camera sees the black sky.
    for (const std::size_t corner : {std::size_t{0}, std::size_t{kSize - 1}, std::size_t{kSize * kSize - 1}}) {
        EXPECT_EQ(class_at(*out, corner), 0) << corner;
        EXPECT_EQ(out->depth[corner], 0.0f) << corner;
        EXPECT_EQ(luminance(*out, corner), 0.0f) << corner;
    }
    // The albedo plane carries each kind's albedo; normals face the camera.
    EXPECT_NEAR(out->albedo[3 * lit], 0.5f, 1e-6f);
    EXPECT_NEAR(out->albedo[3 * splat], 0.6f, 1e-6f);
    EXPECT_NEAR(out->normal[3 * lit + 1], 1.0f, 1e-4f);
}

TEST_P(FusedReferenceRender, ANaNSunLeavesTheSameProxiesUnlit) {
    hybrid::FusedReferenceDesc desc = top_down_desc();
    desc.sun_intensity = std::nanf("");
    desc.frames = 1;
    auto out = render(desc);
    ASSERT_TRUE(out.ok()) << out.error().display();
    save_reference_pictures("fused_reference_nan_sun", *out);
    EXPECT_EQ(*std::max_element(out->radiance.begin(), out->radiance.end()), 0.0f);
    EXPECT_EQ(class_at(*out, pixel_at(0.1f, 0.1f)), 2);
    EXPECT_EQ(class_at(*out, pixel_at(1.5f, 0.1f)), 1);
}

TEST_P(FusedReferenceRender, AtHalfOpacityLidarPointsLeaveNoProxy) {
    hybrid::FusedReferenceDesc desc = top_down_desc();
    desc.scene = splat_and_point_scene(0.5f);
    desc.frames = 1;
    auto out = render(desc);
    ASSERT_TRUE(out.ok()) << out.error().display();
    save_reference_pictures("fused_reference_half_opacity", *out);
    EXPECT_EQ(out->lidar_proxies, 0u);
    EXPECT_EQ(class_at(*out, pixel_at(2.5f, -2.5f)), 1);  // the ground below the point
}

TEST_P(FusedReferenceRender, AOneSampleTerrainAloneRendersBlack) {
    hybrid::FusedReferenceDesc desc = top_down_desc();
    desc.region_min = {20, 20, 20};
    desc.region_max = {21, 21, 21};
    desc.terrain = flat_terrain(1);
    desc.frames = 1;
    auto out = render(desc);
    ASSERT_TRUE(out.ok()) << out.error().display();
    save_reference_pictures("fused_reference_one_sample_terrain", *out);
    EXPECT_EQ(out->terrain_triangles, 0u);
    EXPECT_EQ(out->splat_proxies + out->lidar_proxies, 0u);
    EXPECT_EQ(*std::max_element(out->depth.begin(), out->depth.end()), 0.0f);
    EXPECT_EQ(*std::max_element(out->radiance.begin(), out->radiance.end()), 0.0f);
}

TEST_P(FusedReferenceRender, RefusalsComeBeforeAnyGpuWork) {
    struct Case {
        const char* what;
        void (*change)(hybrid::FusedReferenceDesc&);
        const char* message;
    };
    const Case cases[] = {
        {"frames 0", [](hybrid::FusedReferenceDesc& d) { d.frames = 0; },
         "fused reference requires non-zero width, height and frames"},
        {"width 0", [](hybrid::FusedReferenceDesc& d) { d.width = 0; },
         "fused reference requires non-zero width, height and frames"},
        {"frames 4097", [](hybrid::FusedReferenceDesc& d) { d.frames = 4097; }, "frames must be in 1..=4096, got 4097"},
        // Past 180 degrees the view would come out mirrored.
        {"fov 200", [](hybrid::FusedReferenceDesc& d) { d.fov_y_deg = 200.0f; }, "fov_y must be in (0, 180) degrees, got 200"},
        {"nothing in the region",
         [](hybrid::FusedReferenceDesc& d) {
             d.terrain.reset();
             d.region_min = {20, 20, 20};
             d.region_max = {21, 21, 21};
         },
         "fused reference has no geometry inside the requested region"},
        {"short terrain",
         [](hybrid::FusedReferenceDesc& d) {
             auto t = std::make_shared<points::splat::FusedTerrainDesc>(*d.terrain);
             t->heights.pop_back();
             d.terrain = t;
         },
         "fused reference terrain grid must hold at least 1x1 samples and width x height heights"},
    };
    for (const Case& c : cases) {
        hybrid::FusedReferenceDesc desc = top_down_desc();
        c.change(desc);
        g_page_loads = 0;
        auto out = render(desc);
        ASSERT_FALSE(out.ok()) << c.what;
        EXPECT_EQ(out.error().kind(), ErrorKind::Render) << c.what;
        EXPECT_EQ(out.error().message(), c.message) << c.what;
        // The checks of the request come before the first page load.
        if (std::string_view(c.message).starts_with("fused reference requires") ||
            std::string_view(c.message).starts_with("fused reference terrain") ||
            std::string_view(c.message).starts_with("frames must") ||
            std::string_view(c.message).starts_with("fov_y must")) {
            EXPECT_EQ(g_page_loads, 0) << c.what;
        }
    }
}

TEST_P(FusedReferenceRender, AnInfiniteSunIsRefusedAsNonFiniteRadiance) {
    hybrid::FusedReferenceDesc desc = top_down_desc();
    desc.sun_color = {INFINITY, 1, 1};
    desc.frames = 1;
    auto out = render(desc);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().message(), "fused reference produced non-finite radiance");
}

TEST_P(FusedReferenceRender, SeventeenFramesWaitAfterFrameFifteenAndTwoEqualCallsAgree) {
    hybrid::FusedReferenceDesc desc = top_down_desc();
    desc.width = desc.height = 8;
    desc.frames = 17;
    ReferenceRunLog first_log, second_log;
    auto capture = repro::certificate::begin_render_capture_with_resources("fused-reference-test");
    const std::size_t passes_before = repro::certificate::recorded_passes().size();
    auto first = render(desc, &first_log);
    const std::vector<repro::certificate::PassRecord> passes = repro::certificate::recorded_passes();
    // One pass for the whole frame loop, counted in frames, timed or not.
    ASSERT_EQ(passes.size(), passes_before + 1);
    EXPECT_EQ(passes.back().label, "fused_reference.path_trace");
    EXPECT_EQ(passes.back().draw_calls, 17u);
    auto second = render(desc, &second_log);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first_log.waited_after_frames, (std::vector<std::uint32_t>{15}));
    ASSERT_EQ(first_log.seeds.size(), 17u);
    EXPECT_EQ(first_log.seeds, second_log.seeds);
    EXPECT_EQ(std::set(first_log.seeds.begin(), first_log.seeds.end()).size(), 17u);
    EXPECT_EQ(first->radiance, second->radiance);
    EXPECT_EQ(first->albedo, second->albedo);
    EXPECT_EQ(first->depth, second->depth);

    desc.seed = 8;
    ReferenceRunLog other;
    ASSERT_TRUE(render(desc, &other).ok());
    EXPECT_NE(other.seeds[0], first_log.seeds[0]);
}

// Nothing outlives a call: after a render and after a refusal late in it,
// the books hold what they held before, and the staging buffer of the
// readback (host-visible, 64 bytes a pixel) was booked while it lived.
TEST_P(FusedReferenceRender, EveryResourceIsReleasedWhetherTheRenderSucceedsOrFails) {
    hybrid::FusedReferenceDesc desc = top_down_desc();
    desc.width = desc.height = 8;
    desc.frames = 1;
    const foundation::memory::MemoryMetrics before = foundation::memory::ResourceRegistry::global().get_metrics();
    ASSERT_TRUE(render(desc).ok());
    const foundation::memory::MemoryMetrics after = foundation::memory::ResourceRegistry::global().get_metrics();
    EXPECT_EQ(after.buffer_count, before.buffer_count);
    EXPECT_EQ(after.buffer_bytes, before.buffer_bytes);
    EXPECT_EQ(after.host_visible_bytes, before.host_visible_bytes);
    EXPECT_GE(after.peak_host_visible_bytes, before.host_visible_bytes + 8 * 8 * 64);

    desc.sun_color = {INFINITY, 1, 1};
    ASSERT_FALSE(render(desc).ok());
    const foundation::memory::MemoryMetrics refused = foundation::memory::ResourceRegistry::global().get_metrics();
    EXPECT_EQ(refused.buffer_count, before.buffer_count);
    EXPECT_EQ(refused.buffer_bytes, before.buffer_bytes);
}

QV_GPU_TEST_ON_BACKENDS(FusedReferenceRender);

struct SeedCase {
    std::uint32_t seed;
    std::uint32_t frame;
    std::uint32_t hi;
    std::uint32_t lo;
};

class FusedReferenceSeeds : public ::testing::TestWithParam<SeedCase> {};

// Values worked out apart from the engine, from the hash's definition.
TEST_P(FusedReferenceSeeds, MixTheSeedWithTheFrameIndex) {
    const SeedCase c = GetParam();
    EXPECT_EQ(frame_seeds(c.seed, c.frame), (std::pair<std::uint32_t, std::uint32_t>{c.hi, c.lo}));
}

INSTANTIATE_TEST_SUITE_P(Cases, FusedReferenceSeeds,
                         ::testing::Values(SeedCase{0, 0, 0x64625032u, 0x64625032u},
                                           SeedCase{7, 3, 0x7CC91263u, 0xCE9E0AB7u},
                                           SeedCase{0xDEADBEEFu, 100, 0x0BE430E7u, 0x2674B3A7u}));

}  // namespace
}  // namespace qv::trace::fused_reference
