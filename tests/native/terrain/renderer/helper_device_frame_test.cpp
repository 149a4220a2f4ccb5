// A first frame whose lighting maps are not kept anywhere makes them beside
// the frame, on the adapter's helper device where that pays (a software
// adapter), and brings them to the frame's device. The frame it shows is the
// frame made with the maps computed on the frame's own device, byte for
// byte: for the mesh grid and for a clipmap frame in sun shadows under the
// sky (the one whose shading program is warmed up against those maps), in a
// neutral sky and in one whose light comes from the east. The clipmap
// frame's shading warm-up is drawn on the helper device too, unless the
// driver's shader cache is turned off (nothing compiled there would be
// found by the frame's device): the picture is the same every way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/files/hdr_reader.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/context/helper_device.hpp"
#include "render/lighting/gpu/ibl_wrapper.hpp"
#include "render/material/material_set.hpp"
#include "terrain_frame_render.hpp"
#include "terrain/renderer/frame/frame.hpp"
#include "terrain/renderer/one_shot.hpp"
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
    auto image = std::make_shared<formats::HdrImage>();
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
};

// One first frame on a fresh scene of the process context (so that every
// program and warm-up of a first frame runs), with lighting maps made anew.
Shown first_frame(const terrain::params::TerrainParams& params, const std::vector<float>& heights, std::uint32_t n,
                  bool eastern, gpu::context::HelperDeviceUse use, const char* shader_cache_disable = nullptr) {
    const HelperDeviceChosen chosen(use);
    const EnvironmentSet cache_switch("MESA_SHADER_CACHE_DISABLE", shader_cache_disable);
    const auto ctx = gpu::context::try_ctx();
    EXPECT_TRUE(ctx.ok());
    if (!ctx.ok()) return {};
    auto scene = TerrainScene::create((*ctx)->device(), (*ctx)->queue(), (*ctx)->adapter);
    EXPECT_TRUE(scene.ok()) << scene.error().full_text();
    if (!scene.ok()) return {};
    auto grey = render::material::MaterialSet::custom({0.6f, 0.6f, 0.6f}, 0.0f, 0.8f);
    EXPECT_TRUE(grey.ok());
    if (!grey.ok()) return {};
    render::lighting::IBL light = eastern ? eastern_light() : render::lighting::IBL::neutral_ridev();
    light.set_cache_folder(std::nullopt);
    const OneShotRender render{.material_set = &*grey,
                               .environment = &light,
                               .params = &params,
                               .heightmap = FloatGrid{heights, n, n}};
    auto frame = render_one_shot(**scene, render);
    EXPECT_TRUE(frame.ok()) << frame.error().full_text();
    if (!frame.ok()) return {};
    auto rgba = read_frame_rgba8(**scene, *frame);
    EXPECT_TRUE(rgba.ok()) << rgba.error().full_text();
    if (!rgba.ok()) return {};
    return {std::move(*rgba), light.gpu_state->state && light.gpu_state->state->uploaded != nullptr,
            (*scene)->pipeline_cache.surface_shade_warm_ups, (*scene)->pipeline_cache.surface_shade_warm_ups_beside};
}

std::size_t pixels_off_the_clear_colour(const std::vector<std::uint8_t>& rgba) {
    std::size_t covered = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) covered += is_terrain_clear_colour(&rgba[i]) ? 0 : 1;
    return covered;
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
            params.culling = "none";
            params.decoded.shadows.enabled = true;
            params.decoded.shadows.resolution = 256;
            params.decoded.shadows.cascades = 2;
            params.decoded.sky.enabled = true;
            params.decoded.sky.aerial_perspective = true;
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

}  // namespace
}  // namespace qv::terrain::renderer
