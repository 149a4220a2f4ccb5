/*
 * Checks the CPU bake of reflection cube maps step by step with small hand-computed inputs: face
 * and mip sizes, cube lookup, ray tracing over a height grid, surface colour, the level 0 bake,
 * prefiltering, half-float output, the cache key and the shader uniforms. A tracer and a surface
 * shading feed the bake config, level 0 is baked from a probe position, and the prefilter turns
 * that level into the mip chain. Cube levels are flat RGBA float arrays ordered by face, row and
 * column, and many tests index them directly. The tests share no state; small_config and KeyInputs
 * build fresh inputs for them.
 */
#include "terrain/probes/reflection_bake.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "terrain/probes/reflection_surface.hpp"
#include "foundation/util/half_float.hpp"

namespace {

using namespace qv::terrain::probes;
using qv::terrain::params::LightSettingsNative;
using qv::terrain::params::MaterialLayerSettingsNative;
using qv::terrain::params::ReflectionProbeSettingsNative;

TEST(ReflectionLevels, FaceSizeAndMipChain) {
    // The level count is the number of halvings, rounded down, until size 1, plus one: 16 gives
    // 16, 8, 4, 2, 1, so 5. A resolution of 0 still yields a usable face of 4 texels, and 20 shows
    // that sizes need not be powers of two.
    struct Case {
        std::uint32_t resolution, face, levels;
    };
    for (const Case c : {Case{0, 4, 3}, Case{4, 4, 3}, Case{16, 16, 5}, Case{20, 20, 5}}) {
        EXPECT_EQ(face_resolution(c.resolution), c.face) << c.resolution;
        EXPECT_EQ(mip_level_count(c.face), c.levels) << c.resolution;
    }
    std::vector<std::uint32_t> sizes;
    // Odd sizes round down when halved, so 5 becomes 2 rather than 3, and the last level is
    // exactly one texel.
    for (std::uint32_t m = 0; m < mip_level_count(20); ++m) sizes.push_back(mip_level_size(20, m));
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{20, 10, 5, 2, 1}));
    // 16 probes of 16-texel faces: (256 + 64 + 16 + 4 + 1) x 48 bytes each.
    EXPECT_EQ(cube_texture_bytes(16, 16), 16u * 341u * 48u);
}

TEST(ReflectionCube, SamplingReadsTheFaceTheDirectionPointsAt) {
    CubeLevel level{2, std::vector<float>(6 * 2 * 2 * 4)};
    // Only red is set, and all four texels of a face hold the same number, so blending inside a
    // face cannot alter it. A wrong value can only come from choosing the wrong face.
    for (std::uint32_t face = 0; face < 6; ++face)
        for (std::size_t t = 0; t < 4; ++t) level.texels[(face * 4 + t) * 4] = static_cast<float>(face);
    EXPECT_EQ(sample_cubemap(level, {1, 0, 0})[0], 0.0f);
    // The slight y tilt checks that the component with the largest magnitude picks the face, and
    // its sign picks between the positive and negative side.
    EXPECT_EQ(sample_cubemap(level, {-1, 0.2f, 0})[0], 1.0f);
    EXPECT_EQ(sample_cubemap(level, {0, 1, 0})[0], 2.0f);
    EXPECT_EQ(sample_cubemap(level, {0, -1, 0})[0], 3.0f);
    EXPECT_EQ(sample_cubemap(level, {0.1f, 0, 1})[0], 4.0f);
    EXPECT_EQ(sample_cubemap(level, {0, 0, -1})[0], 5.0f);
    // Ties between x and the others go to x.
    EXPECT_EQ(sample_cubemap(level, {1, 1, 1})[0], 0.0f);
}

TEST(ReflectionCube, TexelDirectionsLandOnTheirFace) {
    // Each texel of a level holds its own index.
    const std::uint32_t s = 4;
    CubeLevel level{s, std::vector<float>(6 * s * s * 4)};
    // Texel i belongs to face i / 16, so face 1 owns the values 16 to 31. The lookup may blend
    // neighbours, but a blend of one face's values stays within that face's range.
    for (std::size_t i = 0; i < 6 * s * s; ++i) level.texels[i * 4] = static_cast<float>(i);
    for (std::uint32_t face = 0; face < 6; ++face)
        for (std::uint32_t row = 0; row < s; ++row)
            for (std::uint32_t col = 0; col < s; ++col) {
                const float got = sample_cubemap(level, cube_texel_direction(face, row, col, s))[0];
                // A range is tested rather than the exact index because the lookup need not land
                // on the centre of the texel the direction came from. Leaving the range would mean
                // the two functions disagree on face order or orientation.
                EXPECT_GE(got, static_cast<float>(face * s * s)) << face;
                EXPECT_LT(got, static_cast<float>((face + 1) * s * s)) << face;
            }
    // The centre of +Z samples halfway between texels 1, 2 (row 1) and 5, 6
    // (row 2) of a face mapped onto s - 1 texel steps.
    EXPECT_FLOAT_EQ(sample_cubemap(level, {0, 0, 1})[0], 4.0f * s * s + 7.5f);
}

TEST(ReflectionBaker, HeightSamplingAndTracing) {
    // A flat plane at height 1 over a span of 2.
    const std::vector<float> flat(9, 1.0f);
    // Three samples across a span of 2 put the grid at -1, 0 and 1 on both axes. Three coarse
    // steps over a distance of 3 are far too wide for the 1e-3 tolerance below, so the precision
    // of the hit depends on the refine steps.
    HeightfieldTracer tracer{.heights = {flat, 3, 3}, .span = 2.0f, .height_scale = 1.0f, .trace_steps = 3,
                             .refine_steps = 20, .trace_distance = 3.0f};
    EXPECT_EQ(tracer.sample_height_raw(0.0f, 0.0f), 1.0f);
    // The terrain ends at half the span, here 1, so 1.5 has no height. Callers get an empty
    // optional for outside and NaN positions, not a clamped edge value.
    EXPECT_FALSE(tracer.sample_height_raw(1.5f, 0.0f).has_value());
    EXPECT_FALSE(tracer.sample_height_raw(std::nanf(""), 0.0f).has_value());
    // Straight up from above never hits.
    EXPECT_FALSE(tracer.trace_surface({0, 0, 2}, {0, 0, 1}).has_value());
    // Down at 45 degrees from (0, 0, 1.5): the plane is met at x = 0.5.
    const auto hit = tracer.trace_surface({0, 0, 1.5f}, {1, 0, -1});
    ASSERT_TRUE(hit.has_value());
    // The ray starts 0.5 above the plane and moves as far along x as it drops, hence x = 0.5. The
    // direction passed in is not unit length.
    EXPECT_NEAR(hit->position[0], 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ(hit->position[2], 1.0f);
    EXPECT_NEAR(hit->normal[2], 1.0f, 1e-6f);
    // A ray that leaves the square before reaching the ground misses.
    EXPECT_FALSE(tracer.trace_surface({0, 0, 1.5f}, {1, 0, -0.1f}).has_value());
}

TEST(ReflectionBaker, SlopeNormalPointsDownhill) {
    // Height equals x over a span of 4 (5 x 5 samples at x = -2 .. 2).
    std::vector<float> ramp;
    // Heights are stored row by row with x varying fastest, so each row is the same ramp and the
    // slope along y is zero.
    for (int y = 0; y < 5; ++y)
        for (int x = -2; x <= 2; ++x) ramp.push_back(static_cast<float>(x));
    HeightfieldTracer tracer{.heights = {ramp, 5, 5}, .span = 4.0f, .height_scale = 1.0f, .trace_steps = 64,
                             .refine_steps = 10, .trace_distance = 6.0f};
    const auto hit = tracer.trace_surface({0.0f, 0.0f, 2.0f}, {0, 0, -1});
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->position[2], 0.0f, 1e-3f);
    // The samples are 1 apart and rise by 1, so the unnormalised normal is (-1, 0, 1). Dividing by
    // the square root of 2 gives about -0.707 and 0.707.
    EXPECT_NEAR(hit->normal[0], -std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(hit->normal[1], 0.0f, 1e-6f);
    EXPECT_NEAR(hit->normal[2], std::sqrt(0.5f), 1e-5f);
}

TEST(ReflectionBaker, EnvironmentGradientAndImage) {
    // With no image set, the tracer falls back to a built-in sky gradient.
    HeightfieldTracer tracer;
    const qv::foundation::math::Vec3 up = tracer.sample_environment({0, 1, 0});
    EXPECT_NEAR(up[0], 0.58f, 1e-6f);
    EXPECT_NEAR(up[1], 0.74f, 1e-6f);
    EXPECT_NEAR(up[2], 1.0f, 1e-6f);
    // A 2 x 2 image: straight up reads the first row at u = 0.5.
    const std::vector<float> rgb{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    tracer.environment = EnvironmentImage{rgb, 2, 2};
    tracer.environment_intensity = 2.0f;
    const qv::foundation::math::Vec3 top = tracer.sample_environment({0, 1, 0});
    EXPECT_NEAR(top[0], 1.0f, 1e-5f);  // half red, half green, doubled
    EXPECT_NEAR(top[1], 1.0f, 1e-5f);
    // Both texels of the second row contain blue, so a blue of zero shows that the pole lookup
    // takes nothing from that row.
    EXPECT_NEAR(top[2], 0.0f, 1e-5f);
}

TEST(ReflectionSurface, HexColoursAndColormapStops) {
    // Surrounding spaces and repeated hash signs are skipped, and each byte is divided by 255, so
    // 80 becomes 128 / 255. Colour names and the three-digit form are rejected, not approximated.
    EXPECT_EQ(parse_hex_colour("  ##ff0080 "), (qv::foundation::math::Vec3{1.0f, 0.0f, 128.0f / 255.0f}));
    EXPECT_FALSE(parse_hex_colour("red").has_value());
    EXPECT_FALSE(parse_hex_colour("#fff").has_value());
    const std::vector<std::pair<float, std::string>> named{{0.0f, "#000000"}, {1.0f, "white"}};
    // One stop that cannot be parsed makes the whole colour map fail; the valid stop is not used
    // alone.
    EXPECT_FALSE(bake_colormap(named, 0.0f, 1.0f, 0.0f, ColormapBlend::Alpha).has_value());
    const std::vector<std::pair<float, std::string>> stops{{0.0f, "#000000"}, {10.0f, "#ffffff"}};
    const auto map = bake_colormap(stops, 0.0f, 10.0f, 0.0f, ColormapBlend::Alpha);
    ASSERT_TRUE(map.has_value());
    // A value of 5 lies halfway through the domain 0 to 10, giving mid grey. A value beyond the
    // domain, such as 50, takes the end colour.
    EXPECT_NEAR((*colormap_colour(*map, 5.0f))[0], 0.5f, 1e-6f);
    EXPECT_EQ((*colormap_colour(*map, 50.0f))[0], 1.0f);
    BakeColormap nan_domain = *map;
    nan_domain.domain_min = std::nanf("");
    // A NaN domain gives no colour at all, so callers must check the optional before reading it.
    EXPECT_FALSE(colormap_colour(nan_domain, 5.0f).has_value());
}

TEST(ReflectionSurface, LayersAndAlbedoModes) {
    MaterialLayerSettingsNative layers;
    LightSettingsNative light;
    const std::vector<qv::foundation::math::Vec3> albedos{{0.9f, 0.9f, 0.9f}};
    // Only one albedo is supplied. It fills layer 0, layer 1 falls back to its default green, and
    // layer 3 takes its colour from the layer settings.
    SurfaceShading shading = surface_shading(albedos, layers, "material", 0.5f, std::nullopt, light);
    EXPECT_EQ(shading.layer_colours[0], (qv::foundation::math::Vec3{0.9f, 0.9f, 0.9f}));
    EXPECT_EQ(shading.layer_colours[1], (qv::foundation::math::Vec3{0.18f, 0.38f, 0.10f}));
    EXPECT_EQ(shading.layer_colours[3], layers.snow_color);
    SurfaceHit flat{.position = {0, 0, 0}, .normal = {0, 0, 1}, .raw_height = 5.0f};
    EXPECT_EQ(surface_albedo(shading, flat), shading.layer_colours[1]);
    // Rock on a steep slope.
    shading.layers.rock_enabled = true;
    // A horizontal normal means a vertical wall, the steepest slope possible, so the rock layer
    // takes over completely.
    SurfaceHit steep{.position = {0, 0, 0}, .normal = {1, 0, 0}, .raw_height = 5.0f};
    EXPECT_EQ(surface_albedo(shading, steep), shading.layer_colours[0]);
    // Colour map modes.
    const std::vector<std::pair<float, std::string>> stops{{0.0f, "#ff0000"}, {10.0f, "#ff0000"}};
    // Both stops are the same red, so the expected colour does not depend on where the raw height
    // falls. In this mode the map replaces the layer colour outright, despite the strength of 0.5.
    shading = surface_shading({}, layers, "colormap", 0.5f, bake_colormap(stops, 0, 10, 0, ColormapBlend::Alpha), light);
    EXPECT_EQ(surface_albedo(shading, flat), (qv::foundation::math::Vec3{1.0f, 0.0f, 0.0f}));
    shading = surface_shading({}, layers, "mix", 0.5f, bake_colormap(stops, 0, 10, 0, ColormapBlend::Add), light);
    // Additive mixing puts strength times map red on top of the default layer red: 0.18 + 0.5 x
    // 1.0 = 0.68.
    EXPECT_NEAR(surface_albedo(shading, flat)[0], 0.18f + 0.5f, 1e-6f);
}

// Builds a cheap config for a square grid with side x side heights. The heights arrive as a
// non-owning span, so the tests keep the vector in a named local for as long as they use the
// config.
ReflectionBakeConfig small_config(std::span<const float> heights, std::uint32_t side) {
    ReflectionProbeSettingsNative settings;
    // The smallest face size, which gives a chain of just three levels: 4, 2 and 1.
    settings.resolution = 4;
    settings.ray_count = 8;
    settings.trace_steps = 16;
    SurfaceShading shading = surface_shading({}, {}, "material", 0.0f, std::nullopt, LightSettingsNative{});
    return reflection_bake_config(settings, {heights, side, side}, 1.0f, 1.0f, {}, shading);
}

TEST(ReflectionBake, MissesShowTheEnvironmentAndHitsTheShadedGround) {
    const std::vector<float> flat(16, 0.0f);
    const ReflectionBakeConfig config = small_config(flat, 4);
    // The probe sits 0.2 above ground of height zero, so upward rays miss and the rays straight
    // below it hit.
    const CubeLevel level = bake_cube_level0(config, {0.0f, 0.0f, 0.2f});
    ASSERT_EQ(level.texels.size(), 6u * 4 * 4 * 4);
    // +Z face looks at the sky gradient; -Z face at the lit ground.
    const auto up = sample_cubemap(level, {0, 0, 1});
    const qv::foundation::math::Vec3 sky = config.tracer.sample_environment({0, 0, 1});
    EXPECT_NEAR(up[0], sky[0], 1e-5f);
    EXPECT_EQ(up[3], 1.0f);
    const auto down = sample_cubemap(level, {0, 0, -1});
    // The centre of a 4-texel face lies between texels, so the lookup blends several neighbouring
    // hits. On flat ground of one colour they shade like this single point directly below the
    // probe.
    const SurfaceHit ground{.position = {0, 0, 0}, .normal = {0, 0, 1}, .raw_height = 0};
    const qv::foundation::math::Vec3 shaded = shade_surface(config.shading, config.tracer, ground);
    EXPECT_NEAR(down[1], shaded[1], 1e-4f);
}

TEST(ReflectionBake, PrefilterKeepsAUniformCubeUniform) {
    // Prefiltering reads only the base cube here, so the config can do without any terrain.
    const ReflectionBakeConfig config = small_config({}, 0);
    CubeLevel base{4, std::vector<float>(6 * 4 * 4 * 4, 0.25f)};
    // Every fourth float is alpha. It differs from the colour value so that a mix-up of channels
    // would show.
    for (std::size_t i = 3; i < base.texels.size(); i += 4) base.texels[i] = 1.0f;
    const CubeMipChain chain = prefilter_cube(config, base);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[1].size, 2u);
    EXPECT_EQ(chain[2].size, 1u);
    // A weighted average of equal values returns that value only if the weights are normalised, so
    // a drift in brightness at any level would fail here.
    for (const CubeLevel& level : chain)
        for (std::size_t i = 0; i < level.texels.size(); ++i)
            EXPECT_NEAR(level.texels[i], i % 4 == 3 ? 1.0f : 0.25f, 1e-5f);
}

TEST(ReflectionBake, RayCountOnlyChangesThePrefilter) {
    // Uneven ground makes the cube vary between texels. On a uniform cube every sample count would
    // give the same result, and the inequality at the end could not hold.
    const std::vector<float> bumpy{0, 0.3f, 0, 0.1f, 0.2f, 0, 0.4f, 0, 0, 0.1f, 0, 0.3f, 0.2f, 0, 0.1f, 0};
    ReflectionBakeConfig a = small_config(bumpy, 4);
    ReflectionBakeConfig b = a;
    b.prefilter_samples = 64;
    const CubeLevel level_a = bake_cube_level0(a, {0.1f, -0.1f, 0.5f});
    // Exact equality is intended: the sample count must not influence level 0 at all, so the same
    // level can serve both prefilter calls.
    EXPECT_EQ(level_a.texels, bake_cube_level0(b, {0.1f, -0.1f, 0.5f}).texels);
    EXPECT_NE(prefilter_cube(a, level_a)[1].texels, prefilter_cube(b, level_a)[1].texels);
}

TEST(ReflectionBake, FaceBytesAreHalfFloats) {
    CubeLevel level{1, std::vector<float>(6 * 4, 0.0f)};
    // The largest finite half float is 65504, so 70000 overflows to infinity instead of being
    // clamped.
    level.texels[4] = 70000.0f;  // face 1, red
    level.texels[5] = 1.0f;
    const std::vector<std::uint8_t> bytes = face_half_bytes(level, 1);
    // One texel has four channels of two bytes. The bytes are joined low byte first below.
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), 0x7C00);  // +inf
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), qv::foundation::util::float_to_half(1.0f));
}

// Holds one complete set of key inputs with fixed defaults, so that a test can copy it, alter one
// field and compare keys.
struct KeyInputs {
    ReflectionProbeSettingsNative settings;
    ReflectionEnvironment environment{.source_path = "sky.hdr"};
    std::vector<qv::foundation::math::Vec3> albedos{{0.5f, 0.5f, 0.5f}};
    MaterialLayerSettingsNative layers;
    std::string albedo_mode = "mix";
    float colormap_strength = 0.5f;
    std::optional<BakeColormap> colormap;
    LightSettingsNative light;

    std::uint64_t key() const {
        // The shading is rebuilt on each call, so a changed field reaches the key through the same
        // path that feeds a bake.
        const SurfaceShading s = surface_shading(albedos, layers, albedo_mode, colormap_strength, colormap, light);
        return reflection_bake_key(settings, 4, 4, 1.0f, 1.0f, 9, environment, s);
    }
};

TEST(ReflectionBake, KeyFollowsWhatTheBakeShows) {
    const KeyInputs base;
    const std::uint64_t k = base.key();
    // Works on a copy, so changes never add up from one check to the next. The checks that expect
    // no change also show that equal inputs give equal keys.
    const auto changed = [&](auto change) {
        KeyInputs copy = base;
        change(copy);
        return copy.key() != k;
    };
    EXPECT_TRUE(changed([](KeyInputs& i) { i.settings.resolution = 8; }));
    EXPECT_TRUE(changed([](KeyInputs& i) { i.environment.source_path = "other.hdr"; }));
    EXPECT_TRUE(changed([](KeyInputs& i) { i.environment.rotation_deg = 10.0f; }));
    EXPECT_TRUE(changed([](KeyInputs& i) { i.light.direction = {1.0f, 0.0f, 0.0f}; }));
    EXPECT_TRUE(changed([](KeyInputs& i) { i.light.intensity = 3.0f; }));
    EXPECT_TRUE(changed([](KeyInputs& i) { i.light.color = {1.0f, 0.5f, 0.5f}; }));
    EXPECT_TRUE(changed([](KeyInputs& i) { i.albedos[0] = {0.1f, 0.5f, 0.5f}; }));
    EXPECT_TRUE(changed([](KeyInputs& i) { i.layers.snow_enabled = true; }));
    // The key covers the raw layer settings: the slope limit counts although nothing here switches
    // the rock layer on.
    EXPECT_TRUE(changed([](KeyInputs& i) { i.layers.rock_slope_min = 30.0f; }));
    EXPECT_TRUE(changed([](KeyInputs& i) { i.albedo_mode = "colormap"; }));
    // The strength changes the key even though the base inputs have no colour map.
    EXPECT_TRUE(changed([](KeyInputs& i) { i.colormap_strength = 0.25f; }));
    const std::vector<std::pair<float, std::string>> stops{{0.0f, "#102030"}};
    // If the single stop failed to bake, the optional would stay empty, the key would be unchanged
    // and this check would fail.
    EXPECT_TRUE(changed([&](KeyInputs& i) { i.colormap = bake_colormap(stops, 0, 1, 0, ColormapBlend::Alpha); }));
    // Only the uniform reads these.
    EXPECT_FALSE(changed([](KeyInputs& i) { i.settings.strength = 0.5f; }));
    EXPECT_FALSE(changed([](KeyInputs& i) { i.settings.fallback_blend_distance = qv::terrain::params::F32Pair{3, 3}; }));
    EXPECT_FALSE(changed([](KeyInputs& i) { i.settings.enabled = true; }));
}

TEST(ReflectionBake, ActiveUniformBounds) {
    ReflectionProbeSettingsNative settings;
    settings.strength = 2.0f;
    // Three probes at x = -0.5, 0 and 0.5 give bounds that reach half a spacing past the outer
    // ones, -0.75 to 0.75. The single probe on y has no neighbour to measure from.
    ProbeGridDesc grid{.origin = {-0.5f, 0.0f}, .spacing = {0.5f, 1.0f}, .dims = {3, 1}, .height_offset = 5.0f};
    // The NaN must be skipped when the height range is taken. The finite values 1 to 3, scaled by
    // 2, give z from 2 to 6.
    const std::vector<float> heights{1.0f, std::nanf(""), 3.0f, 2.0f};
    const ReflectionProbeGridUniforms u =
        active_reflection_uniforms(grid, settings, {heights, 2, 2}, 4.0f, 2.0f, 3, 16, 5);
    EXPECT_EQ(u[3], 1.0f);
    EXPECT_EQ(u[8], 1.0f);     // 2 x spacing x
    EXPECT_EQ(u[10], 1.0f);    // strength clamped
    EXPECT_EQ(u[12], -0.75f);  // origin - spacing / 2
    // The y spacing of 1 is ignored here: the terrain span of 4 gives -2 to 2, so the one probe
    // covers the full depth.
    EXPECT_EQ(u[13], -2.0f);   // a single probe on y: half the span
    EXPECT_EQ(u[14], 2.0f);    // lowest finite height x scale
    EXPECT_EQ(u[15], 16.0f);
    EXPECT_EQ(u[16], 0.75f);   // -0.5 + 0.5 x 2 + 0.25
    EXPECT_EQ(u[17], 2.0f);
    // The highest finite height times the scale, 3 x 2. The grid's height offset is not added to
    // it.
    EXPECT_EQ(u[18], 6.0f);
    EXPECT_EQ(u[19], 5.0f);
    // Without finite heights the z range is 0 to 0.001.
    const std::vector<float> none(4, std::nanf(""));
    const auto empty = active_reflection_uniforms(grid, settings, {none, 2, 2}, 4.0f, 2.0f, 3, 16, 5);
    EXPECT_EQ(empty[14], 0.0f);
    // The small thickness keeps the upper bound above the lower one, so the z extent is never
    // zero.
    EXPECT_EQ(empty[18], 0.001f);
    EXPECT_EQ(inactive_reflection_uniforms()[15], 1.0f);
}

}  // namespace
