// A first frame whose lighting maps are not kept anywhere makes them beside
// the frame, on the adapter's helper device where that pays (a software
// adapter), and brings them to the frame's device. The frame it shows is the
// frame made with the maps computed on the frame's own device, byte for
// byte: for the mesh grid and for a clipmap frame in sun shadows under the
// sky (the one whose shading program is warmed up against those maps), in a
// neutral sky and in one whose light comes from the east. The clipmap
// frame's shading warm-up is drawn on the helper device too, unless the
// driver's shader cache is turned off (nothing compiled there would be
// found by the frame's device): the picture is the same every way. So is
// the clipmap frame whose heights are streamed, as the main job streams
// them: the warm-up then stands in for the frame's page table and mosaic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/files/hdr_reader.hpp"
#include "geo/height_tiles/dem_slice_reader.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/context/helper_device.hpp"
#include "render/lighting/gpu/ibl_wrapper.hpp"
#include "render/material/material_set.hpp"
#include "terrain_frame_render.hpp"
#include "terrain/renderer/frame/frame.hpp"
#include "terrain/renderer/one_shot.hpp"
#include "terrain/renderer/renderer.hpp"
#include "terrain/renderer/scene/ibl_bind_group.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {
namespace {

using namespace testing;

// Sets the process-wide helper-device switch for one render.
class HelperDeviceChosen {
public:
    explicit HelperDeviceChosen(gpu::context::HelperDeviceUse use) : before_(gpu::context::helper_device_use()) {
        gpu::context::set_helper_device_use(use);
    }
    HelperDeviceChosen(const HelperDeviceChosen&) = delete;
    HelperDeviceChosen& operator=(const HelperDeviceChosen&) = delete;
    ~HelperDeviceChosen() { gpu::context::set_helper_device_use(before_); }

private:
    gpu::context::HelperDeviceUse before_;
};

// A 32 x 16 sky: bright to the east (longitudes 0 to 90 degrees), dim
// elsewhere, so that the hill's east and west slopes read it differently.
render::lighting::IBL eastern_light() {
    render::lighting::IBL light = render::lighting::IBL::neutral_ridev();
    light.path = "<eastern-light-test-environment>";
    auto image = std::make_shared<formats::files::HdrImage>();
    image->width = 32;
    image->height = 16;
    for (std::uint32_t p = 0; p < 32 * 16; ++p) {
        const bool east = p % 32 < 8;
        image->data.insert(image->data.end(), {east ? 6.0f : 0.2f, east ? 5.0f : 0.25f, east ? 4.0f : 0.3f});
    }
    light.hdr_image = std::move(image);
    return light;
}

// Sets (or clears) an environment variable for one render.
class EnvironmentSet {
public:
    EnvironmentSet(const char* name, const char* value) : name_(name) {
        if (const char* before = std::getenv(name)) before_ = before;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    EnvironmentSet(const EnvironmentSet&) = delete;
    EnvironmentSet& operator=(const EnvironmentSet&) = delete;
    ~EnvironmentSet() {
        if (before_) ::setenv(name_, before_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> before_;
};

struct Shown {
    std::vector<std::uint8_t> rgba;
    bool maps_on_helper = false;
    std::uint64_t shade_warm_ups = 0;
    std::uint64_t shade_warm_ups_beside = 0;
    // Whether the frame sampled streamed heights, every tile its clipmap
    // needs resident.
    bool streamed = false;
};

// A DEM of n x n samples (first row at the terrain's south edge) streamed
// into `renderer` as height tiles, as the main job streams one: tiles of a
// pyramid of four by four at its finest level, a clipmap of four rings
// centred on the ground nearest the camera, stepped until every tile it
// needs is resident. False, with the failure reported, if it is not.
bool stream_heights_near_camera(TerrainRenderer& renderer, const terrain::params::TerrainParams& params,
                                const std::vector<float>& dem, std::uint32_t n) {
    auto reader = geo::height_tiles::DemSliceHeightReader::create(dem, n, n);
    EXPECT_TRUE(reader.ok()) << reader.error().full_text();
    if (!reader.ok()) return false;
    terrain::height_streaming::HeightStreamingConfig config;
    config.terrain_extent_m = params.terrain_span;
    config.ring_count = 4;
    config.lod = 2;
    config.tile_resolution = (n - 1 + 3) / 4 + 1;
    auto runtime = terrain::height_streaming::HeightVtFamilyRuntime::create(
        renderer.scene().device(), renderer.scene().queue(), renderer.scene().allocation_owner(), config,
        std::make_shared<geo::height_tiles::DemSliceHeightReader>(std::move(reader).value()));
    EXPECT_TRUE(runtime.ok()) << runtime.error().full_text();
    if (!runtime.ok()) return false;
    renderer.set_height_streaming(std::move(runtime).value());
    // The orbit camera's eye (Z up), over the ground point nearest it; the
    // streaming camera is Y-up, its x and z the ground's x and y.
    const float theta = params.cam_theta_deg * 3.14159265f / 180.0f, phi = params.cam_phi_deg * 3.14159265f / 180.0f;
    const float half = 0.5f * params.terrain_span;
    const float x = std::clamp(params.cam_target[0] + params.cam_radius * std::sin(theta) * std::cos(phi), -half, half);
    const float y = std::clamp(params.cam_target[1] + params.cam_radius * std::sin(theta) * std::sin(phi), -half, half);
    const float up = params.cam_target[2] + params.cam_radius * std::cos(theta);
    for (int step = 0; step < 200; ++step) {
        auto stats = renderer.height_streaming()->stream_step({x, up, y}, {}, 16);
        EXPECT_TRUE(stats.ok()) << stats.error().full_text();
        if (!stats.ok()) return false;
        if (stats->converged) return true;
        const Result<void> waited = renderer.wait_height_streaming();
        EXPECT_TRUE(waited.ok()) << waited.error().full_text();
        if (!waited.ok()) return false;
    }
    ADD_FAILURE() << "the clipmap's height tiles did not all arrive";
    return false;
}

// A renderer of its own on the process context (so that every program and
// warm-up of a first frame runs) and the one grey layer the frames here are
// drawn with; none, with the failure reported, when either cannot be made.
struct FreshRenderer {
    TerrainRenderer renderer;
    render::material::MaterialSet grey;
};

std::optional<FreshRenderer> fresh_renderer() {
    auto renderer = TerrainRenderer::create();
    EXPECT_TRUE(renderer.ok()) << renderer.error().full_text();
    auto grey = render::material::MaterialSet::custom({0.6f, 0.6f, 0.6f}, 0.0f, 0.8f);
    EXPECT_TRUE(grey.ok());
    if (!renderer.ok() || !grey.ok()) return std::nullopt;
    return FreshRenderer{std::move(*renderer), std::move(*grey)};
}

// One first frame on a fresh scene of the process context (so that every
// program and warm-up of a first frame runs), with lighting maps made anew;
// with `streamed_dem`, its heights streamed through the renderer's runtime
// as the main job's frames read them.
Shown first_frame(const terrain::params::TerrainParams& params, const std::vector<float>& heights, std::uint32_t n,
                  bool eastern, gpu::context::HelperDeviceUse use, const char* shader_cache_disable = nullptr,
                  const std::vector<float>* streamed_dem = nullptr) {
    const HelperDeviceChosen chosen(use);
    const EnvironmentSet cache_switch("MESA_SHADER_CACHE_DISABLE", shader_cache_disable);
    auto fresh = fresh_renderer();
    if (!fresh) return {};
    TerrainRenderer* renderer = &fresh->renderer;
    TerrainScene& scene = renderer->scene();
    const render::material::MaterialSet* grey = &fresh->grey;
    render::lighting::IBL light = eastern ? eastern_light() : render::lighting::IBL::neutral_ridev();
    light.set_cache_folder(std::nullopt);
    OneShotRender render{.material_set = grey,
                         .environment = &light,
                         .params = &params,
                         .heightmap = FloatGrid{heights, n, n}};
    bool streamed = false;
    if (streamed_dem) {
        streamed = stream_heights_near_camera(*renderer, params, *streamed_dem, n);
        if (!streamed) return {};
        render.height_pages = renderer->height_paging_binding(params);
        render.height_streaming = true;
        streamed = render.height_pages && render.height_pages->page_table != nullptr;
    }
    auto frame = render_one_shot(scene, render);
    EXPECT_TRUE(frame.ok()) << frame.error().full_text();
    if (!frame.ok()) return {};
    auto rgba = read_frame_rgba8(scene, *frame);
    EXPECT_TRUE(rgba.ok()) << rgba.error().full_text();
    if (!rgba.ok()) return {};
    return {std::move(*rgba), light.gpu_state->state && light.gpu_state->state->uploaded != nullptr,
            scene.pipeline_cache.surface_shade_warm_ups, scene.pipeline_cache.surface_shade_warm_ups_beside, streamed};
}

std::size_t pixels_off_the_clear_colour(const std::vector<std::uint8_t>& rgba) {
    std::size_t covered = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) covered += is_terrain_clear_colour(&rgba[i]) ? 0 : 1;
    return covered;
}

// Two-cascade sun shadows under a sky with aerial perspective, every tile
// drawn: the clipmap frames whose first draw needs the most programs.
void in_sun_shadows_under_the_sky(terrain::params::TerrainParams& params) {
    params.culling = "none";
    params.decoded.shadows.enabled = true;
    params.decoded.shadows.resolution = 256;
    params.decoded.shadows.cascades = 2;
    params.decoded.sky.enabled = true;
    params.decoded.sky.aerial_perspective = true;
}

TEST(HelperDeviceFrame, TheFirstFrameShowsTheSamePictureWithTheMapsMadeBesideOrOnTheFramesDevice) {
    const auto ctx = gpu::context::try_ctx();
    if (!ctx.ok()) GTEST_SKIP() << "no GPU context here";
    struct Case {
        const char* name;
        std::uint32_t n;
        bool clipmap_in_sun_and_sky;
    };
    const Case cases[] = {
        {"the mesh grid", 32, false},
        {"a clipmap in sun shadows under the sky", 32, true},
    };
    const std::uint32_t width = 32, height = 20;
    for (const Case& c : cases) {
        const std::vector<float> heights = terrain_hill_heights(c.n);
        terrain::params::TerrainParams params = terrain_hill_params(width, height);
        if (c.clipmap_in_sun_and_sky) {
            params.camera_mode = "clipmap:zup";
            in_sun_shadows_under_the_sky(params);
        }
        std::vector<std::vector<std::uint8_t>> per_light;
        for (const bool eastern : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (eastern ? ", eastern light" : ", neutral sky"));
            const Shown beside = first_frame(params, heights, c.n, eastern, gpu::context::HelperDeviceUse::Always);
            const Shown here = first_frame(params, heights, c.n, eastern, gpu::context::HelperDeviceUse::Never);
            EXPECT_TRUE(beside.maps_on_helper);
            EXPECT_FALSE(here.maps_on_helper);
            ASSERT_EQ(here.rgba.size(), std::size_t(width) * height * 4);
            EXPECT_GT(pixels_off_the_clear_colour(here.rgba), here.rgba.size() / 4 / 5) << "the frame shows more than the clear colour";
            EXPECT_TRUE(beside.rgba == here.rgba);
            // The clipmap frame's shading program is warmed up once: on the
            // helper device beside the maps, on its own device without.
            const std::uint64_t warm_ups = c.clipmap_in_sun_and_sky ? 1 : 0;
            EXPECT_EQ(beside.shade_warm_ups, warm_ups);
            EXPECT_EQ(beside.shade_warm_ups_beside, warm_ups);
            EXPECT_EQ(here.shade_warm_ups, warm_ups);
            EXPECT_EQ(here.shade_warm_ups_beside, 0u);
            // With the driver's shader cache off the frame's device warms
            // its program up itself, whatever the setting's spelling.
            if (c.clipmap_in_sun_and_sky && !eastern) {
                for (const char* off : {"1", "YES"}) {
                    const Shown uncached =
                        first_frame(params, heights, c.n, eastern, gpu::context::HelperDeviceUse::Always, off);
                    EXPECT_TRUE(uncached.maps_on_helper) << off;
                    EXPECT_EQ(uncached.shade_warm_ups, warm_ups) << off;
                    EXPECT_EQ(uncached.shade_warm_ups_beside, 0u) << off;
                    EXPECT_TRUE(uncached.rgba == here.rgba) << off;
                }
                // A setting that leaves the cache on changes nothing.
                const Shown cached = first_frame(params, heights, c.n, eastern, gpu::context::HelperDeviceUse::Always, "false");
                EXPECT_EQ(cached.shade_warm_ups_beside, warm_ups);
                EXPECT_TRUE(cached.rgba == here.rgba);
            }
            const std::string name = std::string("helper_device_frame_") + (c.clipmap_in_sun_and_sky ? "clipmap" : "mesh") +
                                     (eastern ? "_eastern" : "_neutral");
            save_terrain_test_png(name + "_beside.png", beside.rgba, width, height);
            save_terrain_test_png(name + "_here.png", here.rgba, width, height);
            per_light.push_back(here.rgba);
        }
        // The maps reach the picture: another sky shows another hill.
        EXPECT_FALSE(per_light[0] == per_light[1]) << c.name;
    }
}

// The same first frame with its lighting made before the frame starts, so
// that nothing is waited for while it draws.
std::vector<std::uint8_t> first_frame_with_lighting_ready(const terrain::params::TerrainParams& params,
                                                         const std::vector<float>& heights, std::uint32_t n) {
    auto fresh = fresh_renderer();
    if (!fresh) return {};
    TerrainRenderer* renderer = &fresh->renderer;
    TerrainScene& scene = renderer->scene();
    const render::material::MaterialSet* grey = &fresh->grey;
    render::lighting::IBL light = render::lighting::IBL::neutral_ridev();
    light.set_cache_folder(std::nullopt);
    auto lighting = prepare_ibl_bind_group(scene, light);
    EXPECT_TRUE(lighting.ok()) << lighting.error().full_text();
    if (!lighting.ok()) return {};
    TerrainFrameInputs inputs{grey, &lighting->bind_group, &params, FloatGrid{heights, n, n}, std::nullopt, 0.0f,
                              nullptr, &light};
    auto frame = render_internal(scene, inputs);
    EXPECT_TRUE(frame.ok()) << frame.error().full_text();
    if (!frame.ok()) return {};
    auto rgba = read_frame_rgba8(scene, *frame);
    EXPECT_TRUE(rgba.ok()) << rgba.error().full_text();
    return rgba.ok() ? std::move(*rgba) : std::vector<std::uint8_t>{};
}

// A first frame whose lighting maps are still being made waits for them in
// its forward pass, after it submitted its shadow pass, sky and aerial
// table: the picture is the one drawn with the maps ready before the frame.
TEST(HelperDeviceFrame, AFrameThatWaitsForItsLightingShowsThePictureOfOneWhoseLightingWasReady) {
    const auto ctx = gpu::context::try_ctx();
    if (!ctx.ok()) GTEST_SKIP() << "no GPU context here";
    const std::uint32_t n = 32, width = 32, height = 20;
    const std::vector<float> heights = terrain_hill_heights(n);
    terrain::params::TerrainParams params = terrain_hill_params(width, height);
    params.camera_mode = "clipmap:zup";
    in_sun_shadows_under_the_sky(params);
    // A hill kilometres wide, seen from kilometres away, so that the aerial
    // perspective (which reads the fog block the forward pass writes) shows.
    constexpr float kMetres = 10000.0f;
    params.terrain_span *= kMetres;
    params.z_scale *= kMetres;
    params.cam_radius *= kMetres;
    params.clip = {params.clip[0] * kMetres, params.clip[1] * kMetres};
    for (const auto use : {gpu::context::HelperDeviceUse::Always, gpu::context::HelperDeviceUse::Never}) {
        SCOPED_TRACE(use == gpu::context::HelperDeviceUse::Always ? "maps on the helper" : "maps on the frame's device");
        const Shown waited = first_frame(params, heights, n, false, use);
        const std::vector<std::uint8_t> ready = first_frame_with_lighting_ready(params, heights, n);
        ASSERT_EQ(waited.rgba.size(), std::size_t(width) * height * 4);
        EXPECT_GT(pixels_off_the_clear_colour(waited.rgba), waited.rgba.size() / 4 / 5);
        EXPECT_TRUE(waited.rgba == ready);
        save_terrain_test_png("helper_device_frame_waited.png", waited.rgba, width, height);
        save_terrain_test_png("helper_device_frame_ready.png", ready, width, height);
    }
}

// The streamed tiles hold the hill moved east (the frame's own heightmap
// keeps it in the middle): where the pictures show it, the frame drew the
// runtime's heights.
std::vector<float> hill_moved_east(std::uint32_t n) {
    std::vector<float> h(std::size_t(n) * n);
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n - 0.75f, v = (y + 0.5f) / n - 0.5f;
            h[std::size_t(y) * n + x] = std::exp(-(u * u + v * v) / 0.02f);
        }
    }
    return h;
}

double luminance(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* px = &rgba[(std::size_t{y} * width + x) * 4];
    return 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2];
}

TEST(HelperDeviceFrame, TheFirstClipmapFrameWithStreamedHeightsShowsTheSamePictureWithTheHelpersOnOrOff) {
    const auto ctx = gpu::context::try_ctx();
    if (!ctx.ok()) GTEST_SKIP() << "no GPU context here";
    const std::uint32_t n = 32, width = 32, height = 20;
    const std::vector<float> heights = terrain_hill_heights(n);
    const std::vector<float> streamed = hill_moved_east(n);
    terrain::params::TerrainParams params = terrain_hill_params(width, height);
    params.camera_mode = "clipmap:4:16:16:zup";
    in_sun_shadows_under_the_sky(params);

    const Shown beside = first_frame(params, heights, n, false, gpu::context::HelperDeviceUse::Always, nullptr, &streamed);
    const Shown here = first_frame(params, heights, n, false, gpu::context::HelperDeviceUse::Never, nullptr, &streamed);
    const Shown unstreamed = first_frame(params, heights, n, false, gpu::context::HelperDeviceUse::Never);
    ASSERT_TRUE(beside.streamed && here.streamed);
    ASSERT_EQ(here.rgba.size(), std::size_t(width) * height * 4);
    ASSERT_EQ(unstreamed.rgba.size(), here.rgba.size());
    save_terrain_test_png("helper_device_frame_streamed_beside.png", beside.rgba, width, height);
    save_terrain_test_png("helper_device_frame_streamed_here.png", here.rgba, width, height);
    save_terrain_test_png("helper_device_frame_streamed_unstreamed.png", unstreamed.rgba, width, height);
    EXPECT_TRUE(beside.rgba == here.rgba) << "the helpers change the streamed frame's picture";
    // The helpers drew one way (the maps and the shading warm-up beside
    // the frame, against stand-ins of the streamed heights) and not the other.
    EXPECT_TRUE(beside.maps_on_helper);
    EXPECT_EQ(beside.shade_warm_ups, 1u);
    EXPECT_EQ(beside.shade_warm_ups_beside, 1u);
    EXPECT_FALSE(here.maps_on_helper);
    EXPECT_EQ(here.shade_warm_ups, 1u);
    EXPECT_EQ(here.shade_warm_ups_beside, 0u);
    // The picture is the runtime's: its hill stands about five pixels
    // right of the frame's own, lit from the east, so it casts its shadow
    // over the ground where the frame's own hill shows its lit east slope,
    // and the ground under the frame's own hill's shadow is lit.
    EXPECT_GT(pixels_off_the_clear_colour(here.rgba), here.rgba.size() / 4 / 5) << "the frame shows more than the clear colour";
    for (std::uint32_t y = 10; y <= 12; ++y) {
        for (std::uint32_t x = 17; x <= 19; ++x) {
            EXPECT_LT(luminance(here.rgba, width, x, y), 100.0) << "the streamed hill's shadow at " << x << ", " << y;
            EXPECT_GT(luminance(unstreamed.rgba, width, x, y), 140.0) << "the own hill's lit slope at " << x << ", " << y;
        }
    }
    for (std::uint32_t y = 11; y <= 12; ++y) {
        for (std::uint32_t x = 9; x <= 11; ++x) {
            EXPECT_GT(luminance(here.rgba, width, x, y), 140.0) << "lit ground west of the streamed hill at " << x << ", " << y;
            EXPECT_LT(luminance(unstreamed.rgba, width, x, y), 100.0) << "the own hill's shadow at " << x << ", " << y;
        }
    }
}

}  // namespace
}  // namespace qv::terrain::renderer
