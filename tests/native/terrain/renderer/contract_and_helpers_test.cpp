// The terrain frame's CPU helpers: the runtime shader-contract observation,
// the reflection's mirrored camera, the IBL uniform block and its group.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "foundation/core/runtime_contracts.hpp"
#include "render/lighting/gpu/ibl_wrapper.hpp"
#include "terrain/renderer/scene/ibl_bind_group.hpp"
#include "terrain/renderer/base/layouts.hpp"
#include "terrain/renderer/passes/prepare/runtime_contract.hpp"
#include "terrain/renderer/frame/terrain_graph.hpp"
#include "terrain/renderer/passes/water_reflection/water_reflection.hpp"

namespace qv::terrain::renderer {
namespace {

// Uniform blocks inside every range, with a 2 x 2 height texture.
struct ContractFixture {
    std::vector<float> terrain = std::vector<float>(44, 0.5f);
    std::vector<float> shading = std::vector<float>(44, 0.5f);
    std::vector<float> heights = {0.0f, 1.0f, 2.0f, 3.0f};
    TerrainContractInputs inputs() const {
        TerrainContractInputs in;
        in.label = "terrain.render_internal";
        in.terrain_uniforms = terrain;
        in.shading_uniforms = shading;
        in.heights = heights;
        in.height_width = in.height_height = 2;
        return in;
    }
    ContractFixture() { shading[29] = 1.0f; }  // clamp0: height range 0.5 .. 1
};

// Runs one observation inside a collection and hands back what it kept.
struct Observed {
    Result<void> result;
    std::vector<RuntimeContractObservation> kept;
};

Observed observe(const TerrainContractInputs& in) {
    open_observation_capture();
    Observed out{record_terrain_contract_observation(in), {}};
    out.kept = take_observation_capture().value_or(std::vector<RuntimeContractObservation>{});
    return out;
}

TEST(TerrainContractTest, WithoutACollectionNothingIsExamined) {
    ASSERT_FALSE(observation_capture_open());
    TerrainContractInputs in;  // wrong lengths everywhere
    EXPECT_TRUE(record_terrain_contract_observation(in).ok());
}

TEST(TerrainContractTest, AFrameInsideTheDomainPassesAllThirtySevenChecks) {
    const ContractFixture f;
    const Observed o = observe(f.inputs());
    ASSERT_TRUE(o.result.ok()) << o.result.error().full_text();
    ASSERT_EQ(o.kept.size(), 1u);
    const RuntimeContractObservation& obs = o.kept.front();
    EXPECT_EQ(obs.status, "passed");
    EXPECT_EQ(obs.scene, "terrain.render_internal");
    EXPECT_EQ(obs.pipeline, "terrain_pbr_pom.pipeline");
    EXPECT_EQ(obs.contract, "shaders/contracts/terrain_pbr_pom.toml");
    ASSERT_EQ(obs.checked_bindings.size(), 37u);
    EXPECT_EQ(obs.checked_bindings[0].name, "u_terrain.view");
    EXPECT_EQ(obs.checked_bindings[18].name, "u_shading.clamp0.height_range");
    EXPECT_EQ(obs.checked_bindings[18].kind, "uniform_relation");
    EXPECT_EQ(obs.checked_bindings[26].name, "u_overlay.params7");
    EXPECT_EQ(obs.checked_bindings[28].kind, "texture_dimension");
    EXPECT_EQ(obs.checked_bindings[36].name, "water_mask_tex.samples_max");
}

TEST(TerrainContractTest, OutOfRangeValuesFailTheFrame) {
    struct Case {
        const char* what;
        int shading_index;
        float value;
        const char* input;
    };
    const Case cases[] = {
        {"129 parallax steps", 4, 129.0f, "u_shading.pom_steps"},
        {"empty height range", 29, 0.5f, "u_shading.clamp0.height_range"},
        {"NaN layer height", 8, std::numeric_limits<float>::quiet_NaN(), nullptr},
    };
    for (const Case& c : cases) {
        ContractFixture f;
        f.shading[static_cast<std::size_t>(c.shading_index)] = c.value;
        const Observed o = observe(f.inputs());
        if (!c.input) {
            EXPECT_TRUE(o.result.ok()) << c.what << ": NaN values are left out of the range";
            continue;
        }
        ASSERT_FALSE(o.result.ok()) << c.what;
        EXPECT_NE(o.result.error().message().find(c.input), std::string::npos) << o.result.error().message();
        EXPECT_TRUE(o.kept.empty()) << "a failed observation is published, not kept";
    }
    ContractFixture edge;
    edge.shading[8] = 1.0f;  // a layer height of exactly 1
    EXPECT_TRUE(observe(edge.inputs()).result.ok());
}

TEST(TerrainContractTest, WaterOutsideTheProofIsExcludedNotFailed) {
    ContractFixture f;
    TerrainContractInputs in = f.inputs();
    in.water_mask_max = 0.5f;
    in.water_optics = {1.0f, 0.2f, 0.3f, 0.4f};
    const Observed o = observe(in);
    ASSERT_TRUE(o.result.ok()) << o.result.error().full_text();
    ASSERT_EQ(o.kept.size(), 1u);
    EXPECT_EQ(o.kept[0].status, "excluded");
    EXPECT_EQ(o.kept[0].checked_bindings[31].status, "excluded");
    EXPECT_EQ(o.kept[0].checked_bindings[36].binding, 11u);
}

TEST(TerrainContractTest, MalformedInputsAreRefusedBeforeAnyCheck) {
    ContractFixture f;
    TerrainContractInputs short_block = f.inputs();
    short_block.terrain_uniforms = short_block.terrain_uniforms.subspan(0, 43);
    const std::vector<float> fifteen(15, 0.0f);
    TerrainContractInputs mismatch = f.inputs();
    mismatch.heights = fifteen;
    mismatch.height_width = mismatch.height_height = 4;
    EXPECT_EQ(observe(short_block).result.error().message(), "terrain contract uniforms have an unexpected ABI length");
    const Observed o = observe(mismatch);
    EXPECT_EQ(o.result.error().message(), "terrain contract height texture dimensions do not match its samples");
    EXPECT_TRUE(o.kept.empty());
}

TEST(TerrainPipelineIdentityTest, PrepareInThePlainAndTheAovGraph) {
    const auto plain = pipeline_material("terrain.prepare", WGPUTextureFormat_RGBA8Unorm, 0);
    const std::string expected =
        std::string("quarvex.terrain.pipeline-declaration/v1\0terrain.prepare\0Rgba8Unorm\0", 67);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), expected);
    auto aov = pipeline_material("terrain.prepare", WGPUTextureFormat_RGBA8Unorm, 1);
    EXPECT_EQ(aov.back(), 1);
    aov.back() = 0;
    EXPECT_EQ(aov, plain);
}

// Column-major, from its columns.
render::camera::Mat4 columns(std::array<float, 4> c0, std::array<float, 4> c1, std::array<float, 4> c2,
                     std::array<float, 4> c3) {
    return render::camera::Mat4::from_columns({c0[0], c0[1], c0[2], c0[3]}, {c1[0], c1[1], c1[2], c1[3]},
                                      {c2[0], c2[1], c2[2], c2[3]}, {c3[0], c3[1], c3[2], c3[3]});
}

TEST(TerrainWaterReflectionMatrixTest, MirrorThenViewThenProjection) {
    const render::camera::Mat4 identity = render::camera::Mat4::identity();
    const render::camera::Mat4 translate = columns({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 1});  // z += 5
    // Through the identity the mirrored view is the mirror in z = 0 (z -> -z).
    EXPECT_EQ(water_mirrored_view(identity, 0.0f), columns({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}));
    // The mirror applies first: z -> -z, then the view's z += 5, so the
    // offset stays +5 (the other order would put it at -5).
    const render::camera::Mat4 mirrored = water_mirrored_view(translate, 0.0f);
    EXPECT_EQ(mirrored.at(2, 3), 5.0f);
    EXPECT_EQ(mirrored.at(2, 2), -1.0f);
    // The projection applies last; separate roundings summed k = 0..3 from
    // zero: 1e8 + 1 - 1e8 is 0 in f32.
    terrain::params::TerrainCamera camera;
    camera.view = columns({1, 1, 1, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    camera.proj = columns({1e8f, 0, 0, 0}, {1.0f, 1, 0, 0}, {-1e8f, 0, 1, 0}, {0, 0, 0, 1});
    EXPECT_EQ(water_reflection_view_proj(camera, 0.0f).at(0, 0), 0.0f);
    EXPECT_EQ(water_reflection_view_proj(camera, 0.0f), camera.proj * water_mirrored_view(camera.view, 0.0f));
}

TEST(TerrainIblUniformTest, IntensityRotationAndLevels) {
    const IblUniforms turned = ibl_uniforms(2.0f, 90.0f, 5);
    EXPECT_EQ(turned.intensity, 2.0f);
    EXPECT_FLOAT_EQ(turned.sin_theta, 1.0f);
    EXPECT_NEAR(turned.cos_theta, 0.0f, 1e-6f);
    EXPECT_EQ(turned.specular_mip_count, 5.0f);
    EXPECT_EQ(ibl_uniforms(-1.0f, 0.0f, 0).intensity, 0.0f);
    EXPECT_EQ(ibl_uniforms(std::nanf(""), 0.0f, 0).intensity, 0.0f);
    EXPECT_EQ(ibl_uniforms(1.0f, 0.0f, 0).specular_mip_count, 1.0f);
}

TEST(TerrainIblBudgetTest, SmallBaseResolutionsGiveA32TexelCube) {
    for (std::uint32_t base : {0u, 1u, 31u})
        EXPECT_EQ(render::lighting::fit_ibl_sizes(base, render::lighting::TextureQualityTier::Low).base, 32u) << base;
    gpu::AdapterInfo intel;
    intel.name = "Intel(R) UHD Graphics 620";
    intel.device_type = gpu::DeviceType::Other;
    EXPECT_EQ(render::lighting::auto_quality_tier(intel), render::lighting::TextureQualityTier::Low);
}

TEST(TerrainIblBindGroupTest, BuildsTheGroupOnTheEnvironmentsMaps) {
    auto ctx = gpu::context::try_ctx();
    if (!ctx) GTEST_SKIP() << "no GPU context here";
    auto layout = create_layout((*ctx)->device(), ibl_layout_spec());
    ASSERT_TRUE(layout.ok()) << layout.error().full_text();
    render::lighting::IBL light = render::lighting::IBL::neutral_ridev();
    light.rotation_deg = 90.0f;
    auto group = prepare_ibl_bind_group((*ctx)->device(), *layout, light);
    ASSERT_TRUE(group.ok()) << group.error().full_text();
    EXPECT_TRUE(group->bind_group);
    EXPECT_EQ(group->uniforms->size(), 16u);
    EXPECT_EQ(group->maps->specular_mips, 5u);
    auto again = prepare_ibl_bind_group((*ctx)->device(), *layout, light);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->maps, group->maps) << "the maps are built once per device and tier";
    EXPECT_NE(again->uniforms, group->uniforms) << "the uniform block is new for every frame";

    render::lighting::IBL empty;
    EXPECT_EQ(prepare_ibl_bind_group((*ctx)->device(), *layout, empty).error().message(),
              "HDR image data missing for IBL resource upload");
}

}  // namespace
}  // namespace qv::terrain::renderer
