// The light G-buffer the light families share: installed with the first
// of them, kept while any is left, removed with the last.
#include "scene/raster/gpu/light_gbuffer.hpp"

#include <gtest/gtest.h>

#include "gpu/context/gpu_context.hpp"
#include "scene/raster/gpu/point_spot_light_family.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "scene/raster/gpu/soft_light_family.hpp"

namespace qv::scene {
namespace {

// Two light families are installed in one scene and then removed one at a time, while the address
// of the shared targets is watched. Removal goes through remove_light_family, which also decides
// whether the targets are still needed. A frame is rendered after each removal to show that the
// scene holds no leftover use of what has gone.
TEST(LightGBufferTest, TheSharedTargetsLiveAsLongAsSomeLightFamily) {
    auto ctx = gpu::context::try_ctx();
    ASSERT_TRUE(ctx.ok()) << ctx.error().display();
    const gpu::Device& device = (*ctx)->device();
    auto made = Scene::create(16, 16, 2, "viridis");
    ASSERT_TRUE(made.ok()) << made.error().display();
    Scene& scene = **made;
    EXPECT_EQ(scene.find_family<LightGBuffer>(), nullptr);

    auto points = PointSpotLightFamily::create(scene, device, std::nullopt);
    ASSERT_TRUE(points.ok()) << points.error().display();
    scene.install_family(std::move(*points));
    // Borrowed from the scene and only compared below; it must not be read once the last light
    // family has been removed.
    LightGBuffer* shared = scene.find_family<LightGBuffer>();
    ASSERT_NE(shared, nullptr);
    auto soft = SoftLightFamily::create(scene, device);
    ASSERT_TRUE(soft.ok()) << soft.error().display();
    scene.install_family(std::move(*soft));
    // The same address shows that the second family reused the targets instead of replacing them
    // under the first.
    EXPECT_EQ(scene.find_family<LightGBuffer>(), shared);  // one for all of them

    remove_light_family(scene, typeid(PointSpotLightFamily));
    EXPECT_EQ(scene.find_family<PointSpotLightFamily>(), nullptr);
    EXPECT_EQ(scene.find_family<LightGBuffer>(), shared);
    EXPECT_TRUE(scene.render(FrameKind::Rgba).ok());
    remove_light_family(scene, typeid(SoftLightFamily));
    EXPECT_EQ(scene.find_family<LightGBuffer>(), nullptr);
    EXPECT_TRUE(scene.render(FrameKind::Rgba).ok());
}

}  // namespace
}  // namespace qv::scene
