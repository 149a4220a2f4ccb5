// A terrain scene that fails to build fails the tests that need it, and
// fatally: a fixture whose SetUp then skips must not run its body on the
// null scene. The failure is forced with the bindless program on a device
// without its features, in a process of its own (the program switch is read
// once per process).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu/context/gpu_context.hpp"
#include "terrain/renderer/scene/pipelines.hpp"
#include "terrain_bench.hpp"

namespace qv::terrain::renderer {
namespace {

TEST(TerrainBenchFreshProcess, ASceneThatFailsToBuildIsAFatalFailure) {
    ::setenv(kTerrainProgramVariable, "bindless", 1);
    auto ctx = gpu::context::try_ctx();
    if (!ctx) GTEST_SKIP() << "no device here";
    if (device_has_bindless_features((*ctx)->device())) GTEST_SKIP() << "the bindless program builds on this device";
    static gpu::Backend backend;
    backend = gpu::adapter_info((*ctx)->adapter)->backend;
    EXPECT_FATAL_FAILURE(testing::shared_terrain_scene(backend),
                         "terrain scene: creating bind group layout "
                         "'terrain_pbr_pom.material_layer_bind_group_layout' failed");
}

}  // namespace
}  // namespace qv::terrain::renderer
