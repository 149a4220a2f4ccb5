// CPU parts of the terrain frame set-up: target sizes, the multisample
// rules, the uniform records, the sun light, the shader texts, the binding
// needs and the declared frame graph.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <regex>
#include <set>

#include "render/atmosphere/runtime_handle.hpp"
#include "render/atmosphere/support.hpp"
#include "render/lighting/gpu/light_buffer.hpp"
#include "shaders/terrain_sources.hpp"
#include "terrain/renderer/frame/frame_lighting.hpp"
#include "terrain/renderer/base/layouts.hpp"
#include "terrain/renderer/base/records.hpp"
#include "terrain/renderer/scene/targets.hpp"
#include "terrain/renderer/frame/frame_passes.hpp"
#include "terrain/renderer/frame/terrain_graph.hpp"

namespace qv::terrain::renderer {
namespace {

// Each output axis is multiplied by the render scale, held to 0.25 to 4, then rounded and raised
// to at least one texel, so a target can never get a zero extent.
TEST(TerrainTargetSizeTest, ScaleIsClampedAndSizesStayPositive) {
    struct Case {
        std::array<std::uint32_t, 2> output;
        float scale;
        std::array<std::uint32_t, 2> internal;
    };
    // In the 3 x 5 case at 0.5 the products are 1.5 and 2.5. Only the 5 tells the rounding rules
    // apart: half away from zero gives 3, half to even would give 2. For the 1 x 1 case, 0.25
    // rounds to 0 and is then raised to 1.
    const Case cases[] = {
        {{100, 60}, 0.1f, {25, 15}},    // 0.1 acts as 0.25
        {{100, 60}, 8.0f, {400, 240}},  // 8 acts as 4
        {{1, 1}, 0.25f, {1, 1}},        // never below one texel
        {{3, 5}, 0.5f, {2, 3}},         // rounded half away from zero
        {{64, 48}, 1.0f, {64, 48}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(internal_size(c.output, c.scale), c.internal) << c.output[0] << "x" << c.output[1] << " at " << c.scale;
    }
    // The clamp is checked on its own too. Both bounds are powers of two and exact as floats, so
    // plain equality holds.
    EXPECT_EQ(effective_render_scale(0.1f), 0.25f);
    EXPECT_EQ(effective_render_scale(8.0f), 4.0f);
}

// The limit depends on the colour format: eight samples are refused for RGBA8Unorm but accepted
// for RGBA16Float. The refusal is compared as whole text, so a change of wording breaks this test.
TEST(TerrainMsaaTest, Rgba8TakesOneTwoOrFourSamples) {
    auto refused = check_msaa_invariant(WGPUTextureFormat_RGBA8Unorm, 8);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "MSAA invariant violated: effective_msaa=8 not in {1,2,4} for Rgba8Unorm");
    EXPECT_TRUE(check_msaa_invariant(WGPUTextureFormat_RGBA16Float, 8).ok());
    for (std::uint32_t n : {1u, 2u, 4u}) EXPECT_TRUE(check_msaa_invariant(WGPUTextureFormat_RGBA8UnormSrgb, n).ok());
}

// The arguments are the requested count, the colour format and a mask of supported counts, in
// which each count is its own bit: 2 | 4 | 8 means those three counts are available.
TEST(TerrainMsaaTest, EffectiveCountPrefersTheRequestThenFour) {
    EXPECT_EQ(select_effective_msaa(8, WGPUTextureFormat_RGBA8Unorm, 0xFF), 4u);
    // The result may be higher than the request: asking for 2 with every mask bit set gives 4 for
    // this format.
    EXPECT_EQ(select_effective_msaa(2, WGPUTextureFormat_RGBA8Unorm, 0xFF), 4u);
    EXPECT_EQ(select_effective_msaa(8, WGPUTextureFormat_RGBA16Float, 2 | 4 | 8), 8u);
    // Neither the requested 16 nor the fallback 4 is in the mask, so the supported 8 is taken.
    // With an empty mask, as in the next case, the result is a single sample.
    EXPECT_EQ(select_effective_msaa(16, WGPUTextureFormat_RGBA16Float, 2 | 8), 8u);
    EXPECT_EQ(select_effective_msaa(4, WGPUTextureFormat_RGBA16Float, 0), 1u);
}

TEST(TerrainRecordsTest, FogBaseHeightFallsBackToTheScaledLowerBound) {
    terrain::params::FogSettingsNative fog;
    fog.density = 0.02f;
    terrain::params::SkySettingsNative sky;
    const foundation::math::Vec3 sun = {0.0f, 0.6f, 0.8f};
    // Zero and negative heights both count as unset. The base then comes from the terrain's lower
    // bound times the height scale, 100 * 2 = 200, while the 37 passes through to slot 3
    // unchanged.
    for (float base : {0.0f, -5.0f}) {
        fog.base_height = base;
        const FogRecord r = fog_record(fog, sky, sun, 100.0f, 2.0f, 37.0f, std::nullopt);
        EXPECT_EQ(r[2], 200.0f) << base;
        EXPECT_EQ(r[3], 37.0f);
    }
    // A positive base height is used as given and is not scaled: 12 stays 12 although the scale is
    // 2.
    fog.base_height = 12.0f;
    EXPECT_EQ(fog_record(fog, sky, sun, 100.0f, 2.0f, 0.0f, std::nullopt)[2], 12.0f);
    // Without a VODUZA table the planet row is zero; with one it is copied.
    EXPECT_EQ(fog_record(fog, sky, sun, 0, 1, 0, std::nullopt)[20], 0.0f);
    sky.model = terrain::params::SkyModelNative::Voduza;
    // The four planet values fill slots 20 to 23 in the order of the table, so checking the first
    // and the last also pins the row's position.
    const FogRecord v = fog_record(fog, sky, sun, 0, 1, 0, VoduzaPlanetTable{6360000.0f, 6460000.0f, 8.0f, 16.0f});
    EXPECT_EQ(v[7], 1.0f);
    EXPECT_EQ(v[20], 6360000.0f);
    EXPECT_EQ(v[23], 16.0f);
    // 65504 is the largest finite half float. A larger sun intensity is cut to it, so the value
    // stays finite if it is stored at half precision.
    sky.sun_intensity = 1e6f;
    sky.enabled = true;
    EXPECT_EQ(fog_record(fog, sky, sun, 0, 1, 0, std::nullopt)[11], 65504.0f);
}

TEST(TerrainRecordsTest, FogPlanetRowComesFromTheVoduzaTableHandle) {
    terrain::params::SkySettingsNative sky;
    // Default sky settings carry no table handle, and the lookup reports that as an empty
    // optional, not as a table of zeros.
    EXPECT_FALSE(voduza_planet_table(sky).has_value());
    // A set on a planet of its own, with 2 heights and 3 nu samples.
    render::atmosphere::AtmosphereLuts luts = render::atmosphere::testing::tiny_luts();
    // These radii differ from the ones in the fog test above, so a planet row filled from fixed
    // constants would not pass.
    luts.config.bottom_radius_m = 6371000.0f;
    luts.config.top_radius_m = 6451000.0f;
    luts.config.lut_dimensions.scattering_nu = 3;
    // The set holds its dimensions twice, in its config and beside it. The new nu count has to be
    // copied over, or the two would disagree.
    luts.dimensions = luts.config.lut_dimensions;
    luts.single_scattering = render::atmosphere::testing::filled_lut(2, 2, 6, 0x3800, 0x3800);
    luts.accumulated_scattering = render::atmosphere::testing::filled_lut(2, 2, 6, 0x3800, 0x3800);
    // The set is moved from and sealed here, so every change to it must come before this line. The
    // handle is the only way to reach the tables afterwards.
    auto handle = render::atmosphere::AtmosphereLutHandle::from_luts(std::move(luts).seal());
    ASSERT_TRUE(handle.ok()) << handle.error().message();
    sky.model = terrain::params::SkyModelNative::Voduza;
    sky.lut_handle = *handle;
    const std::optional<VoduzaPlanetTable> planet = voduza_planet_table(sky);
    ASSERT_TRUE(planet.has_value());
    // The row the frame writes into the fog record.
    const FogRecord r = fog_record(terrain::params::FogSettingsNative{}, sky, {0.0f, 0.6f, 0.8f}, 0, 1, 0, planet);
    // Whole metres of this size lie below 2^24 and are exact in a float, so the radii can be
    // compared without a tolerance.
    EXPECT_EQ(r[20], 6371000.0f);
    EXPECT_EQ(r[21], 6451000.0f);
    EXPECT_EQ(r[22], 2.0f);
    EXPECT_EQ(r[23], 3.0f);
}

// The octave count is held to 1 to 8 and stored as a float in slot 38: 0 becomes 1, 12 becomes 8
// and 5 is kept.
TEST(TerrainRecordsTest, MaterialLayerOctavesAndAngles) {
    terrain::params::MaterialLayerSettingsNative layers;
    layers.octaves = 0;
    EXPECT_EQ(material_layer_record(layers)[38], 1.0f);
    layers.octaves = 12;
    EXPECT_EQ(material_layer_record(layers)[38], 8.0f);
    layers.octaves = 5;
    const MaterialLayerRecord r = material_layer_record(layers);
    EXPECT_EQ(r[38], 5.0f);
    // Angles are set in degrees but stored in radians: the default 45 becomes 45 * 0.017453292,
    // about 0.7854.
    EXPECT_FLOAT_EQ(r[2], 45.0f * 0.017453292f);
    EXPECT_EQ(r[39], 0.0f);  // no amplitude: variation off
    // Slot 39 is an on/off flag derived from the amplitudes, not a setting of its own. A rock
    // detail amplitude of 0.1 alone is enough to turn it on.
    layers.rock_detail_amplitude = 0.1f;
    EXPECT_EQ(material_layer_record(layers)[39], 1.0f);
    // The defaults match the scene's initial buffer.
    const MaterialLayerRecord d = default_material_layer_record();
    EXPECT_FLOAT_EQ(d[2], 0.785398f);
    EXPECT_EQ(d[36], 3.5f);
}

// A sun without usable intensity becomes a neutral light, white, pointing along +y and with
// intensity 0, so later code still reads finite values and a unit direction.
TEST(TerrainLightsTest, SunLightAndSequence) {
    terrain::params::LightSettingsNative light;
    light.intensity = 0.0f;
    render::lighting::Light dark = sun_light(light);
    EXPECT_EQ(dark.type_, 0u);
    EXPECT_EQ(dark.intensity, 0.0f);
    EXPECT_EQ(dark.color, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(dark.dir_ws, (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(dark.cone_cos, (std::array<float, 2>{1, 1}));
    // NaN fails every ordered comparison, so it has to be caught explicitly or by the form of the
    // test. Here it counts as no light and does not reach the record.
    light.intensity = std::nanf("");
    EXPECT_EQ(sun_light(light).intensity, 0.0f);
    // With a positive intensity, colour and direction are passed on unchanged. The direction used
    // here is already of unit length, so the test says nothing about normalizing.
    light.intensity = 3.0f;
    light.color = {1.0f, 0.5f, 0.25f};
    light.direction = {0.0f, 0.0f, 1.0f};
    const render::lighting::Light lit = sun_light(light);
    EXPECT_EQ(lit.intensity, 3.0f);
    EXPECT_EQ(lit.color, light.color);
    EXPECT_EQ(lit.dir_ws, light.direction);

    // The R2 sequence starts from 0.5 and adds a fixed step per index, keeping the fraction. For
    // index 1 that is 0.5 + 0.75487767 = 1.25487767, giving 0.25487767, and 0.5 + 0.56984029 =
    // 1.06984029, giving 0.06984029.
    const auto r2 = render::lighting::r2_sample(1);
    EXPECT_NEAR(r2[0], 0.25487767f, 5e-8f);
    EXPECT_NEAR(r2[1], 0.06984029f, 5e-8f);
}

TEST(TerrainShaderTextTest, ProgramHasItsEntryPointsAndAovCutsAreStrict) {
    const std::string program = shaders::terrain_program();
    for (const char* entry : {"fn vs_main(", "fn vs_clipmap_main(", "fn fs_main(", "fn fs_aov_main("})
        EXPECT_NE(program.find(entry), std::string::npos) << entry;
    // WGSL has no include directive, so all shared pieces must already be pasted into the text
    // before it goes to the device.
    EXPECT_EQ(program.find("#include"), std::string::npos);
    EXPECT_NE(program.find("@group(1) @binding(3) var<storage, read> lights"), std::string::npos);
    // The cut takes out the AOV depth and entry sections and leaves a one-line note for each, so
    // the ordinary modules do not contain the AOV entry point at all.
    auto cut = shaders::cut_aov_sections(program);
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(cut->find("fs_aov_main"), std::string::npos);
    EXPECT_NE(cut->find("// AOV depth is source-isolated from ordinary beauty modules."), std::string::npos);
    EXPECT_NE(cut->find("// AOV entry is source-isolated from ordinary beauty modules."), std::string::npos);

    struct Case {
        std::string text;
        const char* message;
    };
    // Each text has one marker more than the one before, which fixes the order of the checks:
    // depth begin, depth end, entry begin, entry end. The error names the first marker not found.
    const Case cases[] = {
        {"no markers", "terrain shader must contain the AOV depth begin marker"},
        {"// TERRAIN_AOV_DEPTH_BEGIN", "terrain shader must contain the AOV depth end marker"},
        {"// TERRAIN_AOV_DEPTH_BEGIN\n// TERRAIN_AOV_DEPTH_END", "terrain shader must contain the AOV entry begin marker"},
        {"// TERRAIN_AOV_DEPTH_BEGIN\n// TERRAIN_AOV_DEPTH_END\n// TERRAIN_AOV_ENTRY_BEGIN",
         "terrain shader must contain the AOV entry end marker"},
    };
    for (const Case& c : cases) {
        auto result = shaders::cut_aov_sections(c.text);
        ASSERT_FALSE(result.ok()) << c.message;
        EXPECT_EQ(result.error().message(), c.message);
    }
}

TEST(TerrainShaderTextTest, BindlessProgramSamplesAnAtlasArray) {
    // The count is written into the shader text itself, so a program made for 3 atlases must be
    // paired with a layout for 3. The plain declaration must be gone, since both forms use the
    // same variable name.
    const std::string bindless = shaders::terrain_bindless(3);
    EXPECT_NE(bindless.find("var vt_atlas: binding_array<texture_2d_array<f32>, 3>;"), std::string::npos);
    EXPECT_NE(bindless.find("vt_atlas[index]"), std::string::npos);
    EXPECT_EQ(bindless.find("var vt_atlas: texture_2d_array<f32>;"), std::string::npos);
}

// What a program declares in one group: each binding's address space
// ("uniform", "storage, read", "storage, read_write"; empty for a texture or
// sampler), and whether any of them is a binding array.
struct GroupDeclarations {
    // Keyed by binding number. A texture or sampler still gets an entry, with an empty string, so
    // a lookup can tell "declared without a space" from "not declared".
    std::map<std::uint32_t, std::string> spaces;
    bool binding_array = false;
};

// Reads the bindings straight from the shader text. For example "@group(1) @binding(3)
// var<storage, read> lights: ..." sets spaces[3] of group 1 to "storage, read".
std::map<std::uint32_t, GroupDeclarations> declared_groups(const std::string& program) {
    // Captures 1 and 2 are the group and binding numbers, 4 is the text inside the angle brackets
    // and 5 the type up to the semicolon. The spacing must match exactly: a declaration split over
    // lines or spaced differently is not found. Being static, the expression is compiled once.
    static const std::regex declaration(R"(@group\((\d+)\) @binding\((\d+)\) var(<([^>]*)>)? \w+: ([^;]*);)");
    std::map<std::uint32_t, GroupDeclarations> groups;
    for (auto it = std::sregex_iterator(program.begin(), program.end(), declaration); it != std::sregex_iterator();
         ++it) {
        GroupDeclarations& group = groups[static_cast<std::uint32_t>(std::stoul((*it)[1]))];
        // For "var name: type" the optional bracket part does not take part in the match, and its
        // capture converts to an empty string.
        group.spaces[static_cast<std::uint32_t>(std::stoul((*it)[2]))] = (*it)[4];
        if ((*it)[5].str().starts_with("binding_array<")) group.binding_array = true;
    }
    return groups;
}

// The strings are compared with text cut from the shader, so they must agree with it to the
// character, including the space after the comma. Entries that are not buffers give the empty
// string that declared_groups stores for textures and samplers.
std::string address_space_of(const WGPUBindGroupLayoutEntry& entry) {
    switch (entry.buffer.type) {
        case WGPUBufferBindingType_Uniform: return "uniform";
        case WGPUBufferBindingType_ReadOnlyStorage: return "storage, read";
        case WGPUBufferBindingType_Storage: return "storage, read_write";
        default: return "";
    }
}

struct ProgramCase {
    const char* name;
    // A plain function pointer is enough because the lambdas given below capture nothing.
    std::string (*program)();
    // Zero means the program has no binding array. Otherwise it must equal the count the program
    // was generated with, because the layout is built from it.
    std::uint32_t atlas_array_count;
};

class TerrainProgramLayoutTest : public ::testing::TestWithParam<ProgramCase> {};

// The device checks both only where the program's features are: a group
// with a binding array may hold no uniform buffer, and each of the material
// group's declarations must be what its layout entry says.
TEST_P(TerrainProgramLayoutTest, MaterialGroupMatchesItsLayoutAndNoArrayShareAGroupWithUniforms) {
    const auto groups = declared_groups(GetParam().program());
    for (const auto& [index, group] : groups) {
        if (!group.binding_array) continue;
        for (const auto& [binding, space] : group.spaces)
            EXPECT_NE(space, "uniform") << "group " << index << " binding " << binding;
    }
    // Asserted, not just expected, because at(6) on the next line throws when the group is absent.
    ASSERT_TRUE(groups.contains(6));
    const GroupDeclarations& material = groups.at(6);
    EXPECT_EQ(material.binding_array, GetParam().atlas_array_count > 0);
    const LayoutSpec spec = material_layer_layout_spec(GetParam().atlas_array_count);
    std::set<std::uint32_t> in_layout;
    // Layout and shader are compared both ways: this loop finds layout entries the shader lacks or
    // declares with another space, and the last line finds shader bindings the layout lacks.
    for (const WGPUBindGroupLayoutEntry& entry : spec.entries) {
        in_layout.insert(entry.binding);
        ASSERT_TRUE(material.spaces.contains(entry.binding)) << "binding " << entry.binding;
        EXPECT_EQ(material.spaces.at(entry.binding), address_space_of(entry)) << "binding " << entry.binding;
    }
    for (const auto& [binding, space] : material.spaces) EXPECT_TRUE(in_layout.contains(binding)) << binding;
}

INSTANTIATE_TEST_SUITE_P(Programs, TerrainProgramLayoutTest,
                         ::testing::Values(ProgramCase{"portable", [] { return shaders::terrain_program(); }, 0},
                                           ProgramCase{"bindless", [] { return shaders::terrain_bindless(3); }, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerrainBindingNeedsTest, FragmentStageNeedsAndTheLimitNamedWhenShort) {
    const TerrainBindingNeeds needs = terrain_binding_needs();
    EXPECT_EQ(needs.bind_groups, 8u);
    EXPECT_EQ(needs.sampled_textures_per_shader_stage, 28u);
    EXPECT_EQ(needs.uniform_buffers_per_shader_stage, 13u);
    // An array of 3 atlases takes the place of the single one, so the count goes from 28 to 28 - 1
    // + 3 = 30.
    EXPECT_EQ(terrain_binding_needs(3).sampled_textures_per_shader_stage, 30u);
    EXPECT_EQ(main_layout_spec().entries.size(), 23u);
    EXPECT_EQ(material_layer_layout_spec().entries.size(), 18u);

    gpu::Limits gl;  // what llvmpipe's OpenGL ES offers
    // Only the sampled textures fall short here. Eight bind groups meet the need exactly and 15
    // uniform buffers cover 13, so the error can name just one limit.
    gl.max_bind_groups = 8;
    gl.max_sampled_textures_per_shader_stage = 16;
    gl.max_uniform_buffers_per_shader_stage = 15;
    gl.max_samplers_per_shader_stage = 16;
    gl.max_storage_buffers_per_shader_stage = 16;
    auto refused = check_terrain_limits(gl, needs);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Unsupported);
    EXPECT_EQ(refused.error().message(),
              "terrain pipelines need 28 sampled textures per shader stage but the device allows 16 "
              "(max_sampled_textures_per_shader_stage)");
    // Copies the limits above and raises one value. That this passes shows that the texture count
    // was the sole reason for the refusal.
    gpu::Limits vulkan = gl;  // lavapipe
    vulkan.max_sampled_textures_per_shader_stage = 37;
    EXPECT_TRUE(check_terrain_limits(vulkan, needs).ok());
}

TEST(TerrainGraphTest, FourPassesInOrderWithTheirBarriers) {
    TerrainGraphInputs in;
    in.output_width = 8;
    in.output_height = 4;
    in.render_width = 4;
    in.render_height = 2;
    in.heights_width = 16;
    in.heights_height = 16;
    in.shadow_map_size = 256;
    in.cascade_count = 2;
    in.uniform_bytes = 176;
    auto graph = build_terrain_render_graph(in);
    ASSERT_TRUE(graph.ok()) << graph.error().display();
    const auto& plan = graph->plan;
    EXPECT_EQ(plan.pass_order,
              (std::vector<std::string>{"terrain.prepare", "terrain.shadow", "terrain.forward", "terrain.resolve"}));
    // Prepare and shadow read only the height input, which no pass in the graph writes, so neither
    // has to wait for an earlier pass.
    EXPECT_TRUE(plan.barriers_before("terrain.prepare").empty());
    EXPECT_TRUE(plan.barriers_before("terrain.shadow").empty());
    // The size is asserted first because the next line indexes the list.
    ASSERT_EQ(plan.barriers_before("terrain.forward").size(), 1u);
    EXPECT_EQ(plan.barriers_before("terrain.forward")[0]->resource, graph->shadow_depth);
    ASSERT_EQ(plan.barriers_before("terrain.resolve").size(), 1u);
    EXPECT_EQ(plan.barriers_before("terrain.resolve")[0]->resource, graph->forward_beauty);
    // cache_declared was left at its default, so each pass must carry the reason why it is not
    // cached. The second half of the test sets it and expects no reason at all.
    for (const auto& [name, desc] : plan.pass_descs)
        EXPECT_EQ(desc.cache_disabled_reason, std::optional<std::string>(std::string(kTerrainCacheUnavailable))) << name;
    EXPECT_EQ(graph->resolve_output.id, 4u);

    // The AOV target is one more resource, which moves the resolve output from id 4 to 5. Take
    // handles from the graph, not from fixed numbers. The resolve now waits for two targets,
    // beauty and AOV.
    in.aov = true;
    in.cache_declared = true;
    auto aov = build_terrain_render_graph(in);
    ASSERT_TRUE(aov.ok());
    EXPECT_EQ(aov->plan.pass_order.back(), "terrain.resolve_aov");
    EXPECT_EQ(aov->resolve_output.id, 5u);
    EXPECT_EQ(aov->plan.barriers_before("terrain.resolve_aov").size(), 2u);
    for (const auto& [name, desc] : aov->plan.pass_descs) EXPECT_FALSE(desc.cache_disabled_reason) << name;
}

// The graph is declared from the frame's pass objects: each pass under its
// name, in list order, reading and writing what it declares, its cache
// identity from its own parameter bytes.
TEST(TerrainGraphTest, EachPassDeclaresItsReadsWritesAndIdentity) {
    TerrainGraphInputs in;
    in.uniform_bytes = 176;
    // The identities differ in both length and content, so bytes handed to the wrong pass cannot
    // compare equal.
    in.prepare_identity = {1};
    in.shadow_identity = {2, 2};
    in.forward_identity = {3, 3, 3};
    in.resolve_identity = {4, 4, 4, 4};
    for (const bool aov : {false, true}) {
        SCOPED_TRACE(aov ? "AOV frame" : "plain frame");
        in.aov = aov;
        auto graph = build_terrain_render_graph(in);
        ASSERT_TRUE(graph.ok()) << graph.error().display();
        const TerrainGraph& g = *graph;
        using Handles = std::vector<gpu::render_graph::ResourceHandle>;
        struct Expected {
            std::string name;
            Handles reads, writes;
            std::vector<std::uint8_t> identity;
        };
        // forward_aov is an optional that is dereferenced only in an AOV frame. The conditional
        // evaluates just the chosen side, so the plain frame never touches it.
        const Handles forward_writes = aov ? Handles{g.forward_beauty, *g.forward_aov} : Handles{g.forward_beauty};
        const Handles resolve_reads = aov ? Handles{g.forward_beauty, *g.forward_aov} : Handles{g.forward_beauty};
        // The order matters, since the rows are matched by index with both the pass list and the
        // planned order. Only the last two passes change their names in an AOV frame.
        const Expected expected[] = {
            {"terrain.prepare", {g.height_input}, {g.prepared_uniforms}, in.prepare_identity},
            {"terrain.shadow", {g.height_input}, {g.shadow_depth}, in.shadow_identity},
            {aov ? "terrain.forward_aov" : "terrain.forward", {g.height_input, g.prepared_uniforms, g.shadow_depth},
             forward_writes, in.forward_identity},
            {aov ? "terrain.resolve_aov" : "terrain.resolve", resolve_reads, {g.resolve_output}, in.resolve_identity},
        };
        const auto passes = frame_passes(aov);
        // Both sizes are asserted so that the loop below cannot index past the end of either list.
        ASSERT_EQ(passes.size(), std::size(expected));
        ASSERT_EQ(g.plan.pass_order.size(), std::size(expected));
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            const Expected& e = expected[i];
            EXPECT_EQ(passes[i]->name(), e.name);
            EXPECT_EQ(g.plan.pass_order[i], e.name);
            const gpu::render_graph::PassDesc& desc = g.plan.pass_descs.at(e.name);
            EXPECT_EQ(desc.reads, e.reads) << e.name;
            EXPECT_EQ(desc.writes, e.writes) << e.name;
            EXPECT_EQ(desc.parameter_bytes, e.identity) << e.name;
            // The last argument is 1 for all passes of an AOV frame, even prepare and shadow,
            // which keep their names. Their descriptors therefore differ from those of a plain
            // frame.
            EXPECT_EQ(desc.pipeline_descriptor, pipeline_material(e.name, in.color_format, aov ? 1 : 0)) << e.name;
        }
    }
}

TEST(TerrainGraphTest, OnlyTheFramesOwnPassesAreFound) {
    const auto plain = frame_passes(false);
    const auto found = find_frame_pass(plain, "terrain.shadow");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ((*found)->name(), "terrain.shadow");
    // The AOV forms are not passes of a plain frame (and so never cached).
    for (const char* name : {"terrain.forward_aov", "terrain.sky", ""}) {
        // A failed lookup quotes the name as given, so the empty name shows up as a pair of quotes
        // with nothing between them.
        const auto missing = find_frame_pass(plain, name);
        ASSERT_FALSE(missing.ok()) << name;
        EXPECT_EQ(missing.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(missing.error().message(), std::string("unexpected native terrain graph pass \"") + name + "\"");
    }
    EXPECT_TRUE(find_frame_pass(frame_passes(true), "terrain.forward_aov").ok());
}

TEST(TerrainGraphTest, PipelineDeclarationBytes) {
    const auto bytes = pipeline_material("terrain.shadow", WGPUTextureFormat_RGBA8Unorm, 1);
    // The layout is a tag, a zero byte, the pass name, a zero byte, the format name and the last
    // argument as a single byte. The zeros are appended as characters because a string built from
    // a literal would end at the first one.
    const std::string expected = std::string("quarvex.terrain.pipeline-declaration/v1") + '\0' + "terrain.shadow" + '\0' +
                                 "Rgba8Unorm" + '\x01';
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

}  // namespace
}  // namespace qv::terrain::renderer
