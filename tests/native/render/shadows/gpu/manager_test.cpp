// The cascaded shadow renderer's resources and checks, and the shadow
// manager: budget fitting, technique fields, moment resources and the
// bind group it describes.
#include "render/shadows/gpu/manager.hpp"

#include <string>
#include <vector>

#include "gpu/webgpu/sync.hpp"
#include "support.hpp"
#include "foundation/util/log.hpp"

namespace qv::render::shadows::testing {
namespace {

class CsmRendererTest : public ShadowGpuTest {};

TEST_P(CsmRendererTest, ResourcesFollowTheConfiguration) {
    CsmConfig config;
    config.shadow_map_size = 64;
    config.cascade_count = 3;
    auto renderer = CsmRenderer::create(device(), config);
    ASSERT_TRUE(renderer.ok()) << renderer.error().display();
    // A reference into the renderer, usable only while the renderer lives.
    const auto& maps = *renderer->shadow_maps();
    EXPECT_EQ(maps.size().width, 64u);
    EXPECT_EQ(maps.size().depth_or_layers, 3u);
    EXPECT_EQ(maps.format(), WGPUTextureFormat_Depth32Float);
    EXPECT_EQ(renderer->cascade_views().size(), 3u);
    EXPECT_EQ(renderer->moment_maps(), nullptr);
    // Four layers although this configuration has three cascades, and no usage beyond being bound,
    // since there are no moment maps here to fill that place.
    EXPECT_EQ(renderer->moment_fallback().size().depth_or_layers, 4u);
    EXPECT_EQ(renderer->moment_fallback().usage(), WGPUTextureUsage_TextureBinding);
    EXPECT_EQ(renderer->uniform_buffer().size(), 864u);
    EXPECT_EQ(renderer->uniforms.technique, 1u);
    EXPECT_EQ(renderer->uniforms.cascade_blend_range, 0.1f);

    config.enable_evsm = true;
    config.cascade_count = 2;
    auto with_moments = CsmRenderer::create(device(), config);
    ASSERT_TRUE(with_moments.ok());
    ASSERT_NE(with_moments->moment_maps(), nullptr);
    EXPECT_EQ(with_moments->moment_maps()->format(), WGPUTextureFormat_RGBA16Float);
    // The moment layers follow the changed cascade count, two here. Storage usage is needed as
    // well, because the blur refuses an atlas without it.
    EXPECT_EQ(with_moments->moment_maps()->size().depth_or_layers, 2u);
    EXPECT_TRUE(with_moments->moment_maps()->usage() & WGPUTextureUsage_StorageBinding);
}

TEST_P(CsmRendererTest, RefusedBeforeAnythingIsCreated) {
    // Starts from a small map so that only the changed field can cause the refusal. It returns
    // display(), not message(), so the prefix also pins down the kind of error.
    const auto refusal = [&](auto change) {
        CsmConfig config;
        config.shadow_map_size = 64;
        change(config);
        auto renderer = CsmRenderer::create(device(), config);
        return renderer.ok() ? std::string("created") : renderer.error().display();
    };
    EXPECT_EQ(refusal([](CsmConfig& c) { c.shadow_map_size = 3000; }),
              "Render error: shadow resolution must be a positive power of two, got 3000");
    EXPECT_EQ(refusal([](CsmConfig& c) { c.cascade_count = 5; }),
              "Render error: shadow cascade count must be within 1..=4, got 5");
    // 2^20 is a power of two and passes the first check. With the default three cascades it would
    // also need 12 TiB, so the text shows that the device limit is checked before the budget.
    EXPECT_EQ(refusal([](CsmConfig& c) { c.shadow_map_size = 1u << 20; }),
              "Device error: shadow resolution 1048576 exceeds device max_texture_dimension_2d 8192");
    // 4096 stays within the device limit, so this reaches the budget check: 4096 * 4096 * 4 * 20
    // bytes = 1280 MiB.
    EXPECT_EQ(refusal([](CsmConfig& c) {
                  c.shadow_map_size = 4096;
                  c.cascade_count = 4;
                  c.enable_evsm = true;
              }),
              "Memory budget exceeded: shadow resources require 1280.0 MiB, exceeding the 512 MiB shadow budget");
    // The distances are the borders of the cascades, so n cascades need n + 1 of them; the default
    // count is three.
    EXPECT_EQ(refusal([](CsmConfig& c) { c.cascade_splits = {1.0f, 10.0f, 50.0f}; }),
              "Render error: cascade_splits holds 3 distances; 3 cascades need 4");
}

QV_GPU_TEST_ON_BACKENDS(CsmRendererTest);

class ShadowManagerTest : public ShadowGpuTest {
protected:
    // Leaves enable_evsm at its default, so a manager that reports it as set must have derived it
    // from the technique. The budget is in bytes.
    static ShadowManagerConfig config(ShadowTechnique technique, std::uint32_t size, std::uint32_t cascades,
                                      std::uint64_t budget) {
        ShadowManagerConfig c;
        c.technique = technique;
        c.csm.shadow_map_size = size;
        c.csm.cascade_count = cascades;
        c.max_memory_bytes = budget;
        return c;
    }
    // Builds the PBR pipeline's shadow group from the manager: the device
    // accepts it.
    void expect_bind_group_builds(const ShadowManager& manager) {
        // The layout comes from a static function without a manager, so it has to agree with the
        // group any manager builds, with moment maps or without.
        auto layout = ShadowManager::create_bind_group_layout(device());
        ASSERT_TRUE(layout.ok()) << layout.error().display();
        auto group = manager.create_bind_group(device(), *layout);
        EXPECT_TRUE(group.ok()) << group.error().display();
    }
};

TEST_P(ShadowManagerTest, FittingBudgetKeepsTheMapSize) {
    // 128 * 128 * 3 * 4 = 196608 bytes, well below the budget of 1048576, so the requested size
    // survives.
    auto manager = ShadowManager::create(device(), config(ShadowTechnique::PCF, 128, 3, 1 << 20));
    ASSERT_TRUE(manager.ok()) << manager.error().display();
    EXPECT_EQ(manager->config().csm.shadow_map_size, 128u);
    EXPECT_EQ(manager->memory_bytes(), 128u * 128 * 3 * 4);
    EXPECT_FALSE(manager->uses_moments());
    EXPECT_EQ(manager->renderer().moment_maps(), nullptr);
    EXPECT_EQ(manager->moment_pass(), nullptr);
    EXPECT_EQ(manager->blur_pass(), nullptr);
    const CsmUniforms& u = manager->renderer().uniforms;
    EXPECT_EQ(u.technique, 1u);
    EXPECT_EQ(u.technique_flags, 0u);
    // The first two entries are the blocker and the filter radius, here at their defaults;
    // PcssRadiiAreLimited changes both.
    EXPECT_EQ(u.technique_params, (std::array<float, 4>{6.0f, 4.0f, 0.0005f, 1.0f}));
    expect_bind_group_builds(*manager);
}

TEST_P(ShadowManagerTest, MomentTechniquesHalveTheMapToFitAndBuildTheirPasses) {
    std::vector<std::string> info;
    // The level argument keeps Debug lines out, so the halving line is not collected and one Info
    // line is left. The sink writes into a local vector, so it is removed before the first
    // assertion that could leave the test.
    foundation::util::log::set_sink(
        [&](foundation::util::log::Level, std::string_view, std::string_view text) { info.emplace_back(text); }, foundation::util::log::Level::Info);
    // At 128 the cost is 128 * 128 * 4 * 20 = 1310720 bytes, more than the budget of 1048576. At
    // 64 it is 327680 bytes, printed as 0.31 MiB.
    auto manager = ShadowManager::create(device(), config(ShadowTechnique::EVSM, 128, 4, 1 << 20));
    foundation::util::log::set_sink({});
    ASSERT_TRUE(manager.ok()) << manager.error().display();
    // config() reports the fitted size and not the requested one, so code that sizes viewports or
    // texels from it matches the real textures.
    EXPECT_EQ(manager->config().csm.shadow_map_size, 64u);
    EXPECT_TRUE(manager->config().csm.enable_evsm);
    EXPECT_EQ(manager->memory_bytes(), 64u * 64 * 4 * 20);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0],
              "Shadow atlas: downscaled from 128px to 64px to fit 1.0 MiB budget (using 0.31 MiB, technique: \"evsm\", "
              "cascades: 4)");
    ASSERT_NE(manager->renderer().moment_maps(), nullptr);
    EXPECT_EQ(manager->renderer().moment_maps()->size().width, 64u);
    EXPECT_NE(manager->moment_pass(), nullptr);
    EXPECT_NE(manager->blur_pass(), nullptr);
    EXPECT_EQ(manager->renderer().uniforms.technique_flags, 1u);
    expect_bind_group_builds(*manager);
}

TEST_P(ShadowManagerTest, TechniqueDecidesMomentResources) {
    ShadowManagerConfig pcf = config(ShadowTechnique::PCF, 64, 2, 1 << 20);
    pcf.csm.enable_evsm = true;  // replaced by the technique's own flag
    auto manager = ShadowManager::create(device(), pcf);
    ASSERT_TRUE(manager.ok());
    EXPECT_FALSE(manager->config().csm.enable_evsm);
    EXPECT_EQ(manager->renderer().moment_maps(), nullptr);

    // VSM needs moment maps just as EVSM does, although only EVSM is named in the configuration
    // flag.
    auto vsm = ShadowManager::create(device(), config(ShadowTechnique::VSM, 64, 2, 1 << 20));
    ASSERT_TRUE(vsm.ok());
    ASSERT_NE(vsm->renderer().moment_maps(), nullptr);
    expect_bind_group_builds(*vsm);
}

TEST_P(ShadowManagerTest, PcssRadiiAreLimited) {
    ShadowManagerConfig c = config(ShadowTechnique::PCSS, 64, 2, 1 << 20);
    // Both radii lie above the PCSS limits of 50 for the blocker and 100 for the filter; they are
    // cut down and not refused.
    c.pcss_blocker_radius = 80.0f;
    c.pcss_filter_radius = 150.0f;
    auto pcss = ShadowManager::create(device(), c);
    ASSERT_TRUE(pcss.ok());
    EXPECT_EQ(pcss->renderer().uniforms.technique_params[0], 50.0f);
    EXPECT_EQ(pcss->renderer().uniforms.technique_params[1], 100.0f);
    EXPECT_EQ(pcss->renderer().uniforms.technique_flags, 2u);

    // With the same radii PCF passes them on unchanged, so the limits depend on the technique.
    c.technique = ShadowTechnique::PCF;
    auto pcf = ShadowManager::create(device(), c);
    ASSERT_TRUE(pcf.ok());
    EXPECT_EQ(pcf->renderer().uniforms.technique_params[0], 80.0f);
    EXPECT_EQ(pcf->renderer().uniforms.technique_params[1], 150.0f);

    // Refitting the cascades keeps the technique fields.
    pcss->renderer_mut().uniforms.technique = 0;
    // The technique was just overwritten with 0, so reading 2 afterwards shows that this call
    // writes the fields again. The blocker radius must come back as the limited 50, not as the
    // configured 80.
    pcss->update_cascades(Mat4::identity(), Mat4::identity(), {0, -1, 0}, 1.0f, 100.0f);
    EXPECT_EQ(pcss->renderer().uniforms.technique, 2u);
    EXPECT_EQ(pcss->renderer().uniforms.technique_params[0], 50.0f);
}

TEST_P(ShadowManagerTest, UnreachableBudgetFailsBeforeAnyResource) {
    // One texel in each of three cascades still takes 12 bytes, so no size can satisfy a budget of
    // zero.
    auto manager = ShadowManager::create(device(), config(ShadowTechnique::PCF, 128, 3, 0));
    ASSERT_FALSE(manager.ok());
    EXPECT_EQ(manager.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(manager.error().message(),
              "shadow atlas exceeds 0.0 MiB budget at minimum resolution (1px, 0.00 MiB, technique: \"pcf\", cascades: 3)");
    // 100 * 100 * 3 * 4 = 120000 bytes would fit the budget, so the size itself is the reason. It
    // is refused and not rounded to a neighbouring power of two.
    auto invalid = ShadowManager::create(device(), config(ShadowTechnique::PCF, 100, 3, 1 << 20));
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error().message(), "shadow resolution must be a positive power of two, got 100");
}

QV_GPU_TEST_ON_BACKENDS(ShadowManagerTest);

}  // namespace
}  // namespace qv::render::shadows::testing
