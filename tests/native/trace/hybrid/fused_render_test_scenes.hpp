// What the fused render GPU tests share: one fused tracer per binary (its
// kernel takes a while to compile), the terrain sky's coefficients as the
// views' sky source, small scenes of in-memory splat and point pages over a
// flat terrain, and a picture of an image for a person to look at.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/files/png_writer.hpp"
#include "points/splat/fake_page_source.hpp"
#include "points/splat/fused_scene.hpp"
#include "points/splat/fused_scene_builder.hpp"
#include "points/splat/ply_reader.hpp"
#include "py/splat/fused_sky_source.hpp"
#include "trace/hybrid/fused_render_desc.hpp"
#include "trace/hybrid/fused_sky.hpp"
#include "trace/hybrid/path_tracer.hpp"

namespace qv::trace::hybrid::fused_scenes {

// The bindings' sky source: the terrain sky's Hosek-Wilkie coefficients.
using HosekSkySource = py::splat::HosekFusedSkySource;

class FusedTracerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (tracer_) return;
        auto made = HybridPathTracer::create_fused();
        ASSERT_TRUE(made.ok()) << made.error().display();
        tracer_.emplace(std::move(*made));
    }
    static const HybridPathTracer& tracer() { return *tracer_; }
    static inline std::optional<HybridPathTracer> tracer_;
    static inline const HosekSkySource sky_{};
};

// One splat: isotropic scale `sigma`, opacity `opacity`, grey.
struct TestSplat {
    points::splat::Float3 position{};
    float sigma = 0.3f;
    float opacity = 1.0f;
};

inline points::splat::PageMeta splat_page_meta(const std::vector<TestSplat>& splats) {
    points::splat::PageMeta meta;
    meta.count = static_cast<std::uint32_t>(splats.size());
    meta.kind = points::splat::PageKind::Splat;
    meta.bounds_min = {1e30f, 1e30f, 1e30f};
    meta.bounds_max = {-1e30f, -1e30f, -1e30f};
    for (const TestSplat& s : splats)
        for (int a = 0; a < 3; ++a) {
            meta.bounds_min[a] = std::min(meta.bounds_min[a], s.position[a] - 3.0f * s.sigma);
            meta.bounds_max[a] = std::max(meta.bounds_max[a], s.position[a] + 3.0f * s.sigma);
        }
    return meta;
}

// A scene of splat pages (one page per list), small slots, the policy given
// and the sun's angular radius (the default's when none is given).
inline std::shared_ptr<const points::splat::FusedScene> splat_scene(
    const std::vector<std::vector<TestSplat>>& pages,
    points::splat::PagingPolicy policy = points::splat::PagingPolicy::Exact, bool smooth_normals = true,
    std::optional<float> sun_angular_radius_deg = std::nullopt) {
    points::splat::PageSources sources;
    if (!pages.empty()) {
        std::vector<points::splat::PageMeta> metas;
        for (const auto& page : pages) metas.push_back(splat_page_meta(page));
        auto source = std::make_shared<points::splat::testing::FakePageSource>(points::splat::PageKind::Splat, metas);
        source->payload = [pages](std::uint32_t p) -> Result<points::splat::SharedPayload> {
            points::splat::SplatChunk chunk;
            for (const TestSplat& s : pages.at(p)) {
                chunk.positions.push_back(s.position);
                chunk.scales.push_back({s.sigma, s.sigma, s.sigma});
                chunk.rotations.push_back({1, 0, 0, 0});
                chunk.opacities.push_back(s.opacity);
                chunk.sh0.push_back({0.5f, 0.5f, 0.5f});
            }
            return std::make_shared<const points::splat::PagePayload>(std::move(chunk));
        };
        std::uint64_t total = 0;
        for (const auto& page : pages) total += page.size();
        source->logical = total;
        sources.push_back(std::move(source));
    }
    points::splat::FusionParams params;
    params.page_capacity = 16;
    params.splat_slots = 4;
    params.point_slots = 4;
    params.loader_threads = 1;
    params.paging_policy = policy;
    params.terrain_smooth_normals = smooth_normals;
    if (sun_angular_radius_deg) params.sun_angular_radius_deg = *sun_angular_radius_deg;
    auto scene = points::splat::FusedScene::create(std::move(sources), params);
    EXPECT_TRUE(scene.ok()) << scene.error().display();
    if (!scene.ok()) return nullptr;
    return std::make_shared<const points::splat::FusedScene>(std::move(*scene));
}

// A scene of one LiDAR point page holding `points` (grey, radius
// `radius`), drawn as spheres (no surfels).
inline std::shared_ptr<const points::splat::FusedScene> point_scene(const std::vector<points::splat::Float3>& points, float radius) {
    points::splat::PageMeta meta;
    meta.count = static_cast<std::uint32_t>(points.size());
    meta.kind = points::splat::PageKind::Point;
    meta.bounds_min = {1e30f, 1e30f, 1e30f};
    meta.bounds_max = {-1e30f, -1e30f, -1e30f};
    for (const points::splat::Float3& p : points)
        for (int a = 0; a < 3; ++a) {
            meta.bounds_min[a] = std::min(meta.bounds_min[a], p[a] - radius);
            meta.bounds_max[a] = std::max(meta.bounds_max[a], p[a] + radius);
        }
    auto source = std::make_shared<points::splat::testing::FakePageSource>(points::splat::PageKind::Point,
                                                                   std::vector<points::splat::PageMeta>{meta});
    source->payload = [points](std::uint32_t) -> Result<points::splat::SharedPayload> {
        points::splat::PointPayload payload;
        payload.positions = points;
        payload.colors.assign(points.size(), {0.5f, 0.5f, 0.5f});
        return std::make_shared<const points::splat::PagePayload>(std::move(payload));
    };
    source->logical = points.size();
    points::splat::FusionParams params;
    params.page_capacity = 16;
    params.splat_slots = 4;
    params.point_slots = 4;
    params.loader_threads = 1;
    params.lidar_radius = radius;
    params.lidar_surfels = false;
    auto scene = points::splat::FusedScene::create({std::move(source)}, params);
    EXPECT_TRUE(scene.ok()) << scene.error().display();
    if (!scene.ok()) return nullptr;
    return std::make_shared<const points::splat::FusedScene>(std::move(*scene));
}

// A flat terrain of `samples` x `samples` heights `height`, spacing 1.
inline std::shared_ptr<const points::splat::FusedTerrainDesc> flat_terrain(std::uint32_t samples, float height = 0.0f,
                                                                   std::array<float, 3> albedo = {0.5f, 0.5f, 0.5f}) {
    auto t = std::make_shared<points::splat::FusedTerrainDesc>();
    t->heights.assign(std::size_t{samples} * samples, height);
    t->width = t->height = samples;
    t->albedo_color = albedo;
    return t;
}

// Looking straight down from `height` over the origin: image right is +x,
// image up is -z.
inline FusedRenderDesc top_down_view(std::shared_ptr<const points::splat::FusedScene> scene,
                                     std::shared_ptr<const points::splat::FusedTerrainDesc> terrain, std::uint32_t size,
                                     float height = 12.0f) {
    FusedRenderDesc v;
    v.scene = std::move(scene);
    v.terrain = std::move(terrain);
    v.cam_origin = {0.0f, height, 0.0f};
    v.cam_look_at = {0.0f, 0.0f, 0.0f};
    v.cam_up = {0.0f, 0.0f, -1.0f};
    v.fov_y_deg = 40.0f;
    v.sun_azimuth_deg = 0.0f;
    v.sun_elevation_deg = 45.0f;
    v.sun_intensity = 3.0f;
    v.sky_intensity = 0.2f;
    v.width = v.height = size;
    v.frames = 2;
    v.seed = 7;
    return v;
}

// Saves an RGBA8 image, each pixel a `scale` x `scale` block, under `name`
// in the folder QV_TEST_PNG_DIR names (nothing without one).
inline void save_rgba_png(const std::string& name, const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                          std::uint32_t height, std::uint32_t scale = 8) {
    const char* folder = std::getenv("QV_TEST_PNG_DIR");
    if (!folder || !*folder) return;
    std::vector<std::uint8_t> big(std::size_t{width} * height * scale * scale * 4);
    for (std::uint32_t y = 0; y < height * scale; ++y)
        for (std::uint32_t x = 0; x < width * scale; ++x)
            for (int c = 0; c < 4; ++c)
                big[(std::size_t{y} * width * scale + x) * 4 + c] =
                    rgba[(std::size_t{y / scale} * width + x / scale) * 4 + c];
    const auto written = formats::files::write_png_rgba8_with_settings(std::string(folder) + "/" + name, big, width * scale,
                                                                height * scale, formats::files::PngWriteSettings{});
    EXPECT_TRUE(written.ok()) << written.error().message();
}

}  // namespace qv::trace::hybrid::fused_scenes
