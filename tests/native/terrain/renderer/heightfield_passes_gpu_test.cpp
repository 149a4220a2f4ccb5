// The height AO and sun-visibility passes on a real device: the output
// texture's life and log, and what the kernels compute on tiny synthetic
// height fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <string>
#include <vector>

#include "support/log_capture.hpp"
#include "terrain/renderer/passes/heightfield/heightfield_passes.hpp"
#include "terrain/renderer/lighting_scene.hpp"

namespace qv::terrain::renderer {
namespace {

using testing::height_texture;
using testing::read_r32_view;
using testing::submit_encoder;

// Adds nothing to the shared lighting fixture; the separate name lets these tests be instantiated
// as a suite of their own.
class HeightfieldPassGpuTest : public testing::TerrainLightingTest {};

// A ridge running along y through the middle column: height 8 at x = 16,
// falling by one unit a texel on both sides (45 degree slopes), 32 x 32
// texels one unit apart.
std::vector<float> ridge_heights() {
    // Rows are stored one after another, so texel (x, y) sits at y * 32 + x. The height is 4 at x
    // = 12 and reaches 0 at x = 8 and x = 24, with flat ground beyond.
    std::vector<float> h(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) h[static_cast<std::size_t>(y * 32 + x)] = std::max(0.0f, 8.0f - std::fabs(x - 16.0f));
    return h;
}

// Mean of columns [x0, x1] of a 32 x 32 image, over the middle rows.
float column_mean(const std::vector<float>& image, int x0, int x1) {
    // Both column ends are included and rows 8 to 23 are used, away from the top and bottom edges.
    // Columns 18 to 22 average 5 x 16 = 80 texels. x0 must not exceed x1, or the division is 0 /
    // 0.
    float sum = 0.0f;
    int n = 0;
    for (int y = 8; y < 24; ++y)
        for (int x = x0; x <= x1; ++x, ++n) sum += image[static_cast<std::size_t>(y * 32 + x)];
    return sum / static_cast<float>(n);
}

TEST_P(HeightfieldPassGpuTest, FirstFrameCreatesTheScaledTextureAndLogsIt) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    // The height field is only 4 x 4: the output size must come from the 1920 x 1080 passed to the
    // pass, not from this texture.
    const ViewedTexture heights = height_texture(scene.device(), scene.queue(), 4, 4, std::vector<float>(16, 0.0f));
    terrain::params::DecodedTerrainSettings decoded;
    decoded.height_ao.enabled = true;
    decoded.height_ao.resolution_scale = 0.5f;
    HeightfieldPassTarget target("height_ao");
    {
        ::qv::testing::LogCapture logs;
        // Recorded but never submitted: only the texture's life is checked here.
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "ao sizing");
        auto recorded = compute_height_ao_pass(scene, target, encoder, heights.view, 1920, 1080, 4.0f, 1.0f, 4, 4, decoded);
        ASSERT_TRUE(recorded.ok()) << recorded.error().message();
        // The result carries two answers: ok() says nothing failed, and the value says whether the
        // pass was recorded.
        EXPECT_TRUE(*recorded);
        const auto records = logs.records();
        // Exactly one record is expected, so the capture is opened after the scene and height
        // texture are set up.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, foundation::util::log::Level::Info);
        EXPECT_EQ(records[0].target, "terrain.height_ao");
        EXPECT_EQ(records[0].message, "Recreating height AO texture: 0x0 -> 960x540 (scale=0.50 of 1920x1080)");
    }
    EXPECT_EQ(target.size(), (std::array<std::uint32_t, 2>{960, 540}));
    // Holding this handle lets the later checks tell a reused texture from a new one of the same
    // size.
    const SharedTexture first = target.texture();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->format(), WGPUTextureFormat_R32Float);
    EXPECT_EQ(first->spec().label, "terrain.height_ao.texture");
    EXPECT_TRUE(target.sample_view().has_value());
    {
        ::qv::testing::LogCapture logs;
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "ao again");
        // The same size and scale again must neither log nor recreate the texture.
        ASSERT_TRUE(compute_height_ao_pass(scene, target, encoder, heights.view, 1920, 1080, 4.0f, 1.0f, 4, 4, decoded).ok());
        EXPECT_TRUE(logs.records().empty());
        EXPECT_EQ(target.texture(), first);
        // Disabled: nothing recorded, the texture stays.
        decoded.height_ao.enabled = false;
        // The 64 x 64 size would force a new texture if the pass were enabled. While disabled, it
        // succeeds with the value false and leaves both texture and size alone.
        auto skipped = compute_height_ao_pass(scene, target, encoder, heights.view, 64, 64, 4.0f, 1.0f, 4, 4, decoded);
        ASSERT_TRUE(skipped.ok());
        EXPECT_FALSE(*skipped);
        EXPECT_EQ(target.texture(), first);
        EXPECT_EQ(target.size(), (std::array<std::uint32_t, 2>{960, 540}));
    }
}

TEST_P(HeightfieldPassGpuTest, SunVisibilityLogsUnderItsOwnNames) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    const ViewedTexture heights = height_texture(scene.device(), scene.queue(), 2, 2, std::vector<float>(4, 0.0f));
    terrain::params::DecodedTerrainSettings decoded;
    decoded.sun_visibility.enabled = true;
    // A scale above 1 is limited to 1: the log below reports scale=1.00 and the output stays 10 x
    // 6, not 20 x 12.
    decoded.sun_visibility.resolution_scale = 2.0f;
    HeightfieldPassTarget target("sun_vis");
    ::qv::testing::LogCapture logs;
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "sun vis sizing");
    ASSERT_TRUE(compute_sun_visibility_pass(scene, target, encoder, heights.view, 10, 6, 1.0f, 1.0f, 2, 2, decoded).ok());
    const auto records = logs.records();
    ASSERT_EQ(records.size(), 1u);
    // The log target and texture label use the short name "sun_vis", while the message text spells
    // out "sun visibility".
    EXPECT_EQ(records[0].target, "terrain.sun_vis");
    EXPECT_EQ(records[0].message, "Recreating sun visibility texture: 0x0 -> 10x6 (scale=1.00 of 10x6)");
    EXPECT_EQ(target.texture()->spec().label, "terrain.sun_vis.texture");
}

TEST_P(HeightfieldPassGpuTest, SlopeFacingTheSunIsLitAndTheOtherShadowed) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    const ViewedTexture heights = height_texture(scene.device(), scene.queue(), 32, 32, ridge_heights());
    terrain::params::DecodedTerrainSettings decoded;
    decoded.sun_visibility.enabled = true;
    decoded.sun_visibility.mode = "hard";
    decoded.sun_visibility.resolution_scale = 1.0f;
    // Sixteen steps over 16 units sample the terrain once per unit, which is one texel of this
    // field.
    decoded.sun_visibility.steps = 16;
    decoded.sun_visibility.max_distance = 16.0f;
    decoded.sun_visibility.bias = 0.01f;
    // The range spans the ridge exactly, from the flat ground at 0 to the crest at 8.
    decoded.clamp.height_range = {0.0f, 8.0f};
    // The sun 20 degrees above the horizon, in +x: the ridge's east face (x >
    // 16) faces it, the west face (x < 16) lies behind the ridge.
    const float elevation = 20.0f * 0.017453292f;
    // Turning the sun round swaps the lit and shadowed faces, so a march that ignored the sign of
    // the direction would fail one of the two passes.
    for (float azimuth_sign : {1.0f, -1.0f}) {
        // The direction points towards the sun with z up. The ray climbs tan 20 = 0.36 per unit
        // while the face climbs 1. From x = 12 at height 4 it reaches only about 5.5 at the crest,
        // which is 8 high, so that texel is shadowed.
        decoded.light.direction = {azimuth_sign * std::cos(elevation), 0.0f, std::sin(elevation)};
        HeightfieldPassTarget target("sun_vis");
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "sun vis ridge");
        auto recorded = compute_sun_visibility_pass(scene, target, encoder, heights.view, 32, 32, 32.0f, 1.0f, 32, 32,
                                                    decoded);
        ASSERT_TRUE(recorded.ok()) << recorded.error().message();
        // The passes are only recorded up to here; the texture holds no result until the encoder
        // is submitted, so the readback must follow.
        submit_encoder(scene.device(), scene.queue(), encoder);
        const std::vector<float> visibility = read_r32_view(scene.device(), scene.queue(), *target.sample_view(), 32, 32);
        // Both bands lie 2 to 6 texels from the crest, one on each side, so they cover mirrored
        // parts of the slopes and avoid the crest and the flat ground.
        const float east = column_mean(visibility, 18, 22);
        const float west = column_mean(visibility, 10, 14);
        const float facing = azimuth_sign > 0.0f ? east : west;
        const float away = azimuth_sign > 0.0f ? west : east;
        EXPECT_GT(facing, 0.9f) << "sun towards " << azimuth_sign;
        EXPECT_LT(away, 0.1f) << "sun towards " << azimuth_sign;
    }
}

TEST_P(HeightfieldPassGpuTest, AmbientOcclusionIsOpenOnFlatGroundAndLowerInAValley) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    // A V-shaped valley: height 0 along x = 16, with walls rising half a unit per texel to 8 at x
    // = 0 and 7.5 at x = 31.
    std::vector<float> valley(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) valley[static_cast<std::size_t>(y * 32 + x)] = std::fabs(x - 16.0f) * 0.5f;
    terrain::params::DecodedTerrainSettings decoded;
    decoded.height_ao.enabled = true;
    decoded.height_ao.resolution_scale = 1.0f;
    decoded.height_ao.max_distance = 8.0f;
    decoded.height_ao.strength = 1.0f;
    std::vector<float> results[2];
    // A constant height of 3 rather than 0, so a fully open result has to come from height
    // differences, not from the height itself.
    const std::vector<float> flat(32 * 32, 3.0f);
    int i = 0;
    // The order matters: results[0] is the flat field and results[1] the valley. Pointers keep the
    // list from copying the fields.
    for (const std::vector<float>* field : std::vector<const std::vector<float>*>{&flat, &valley}) {
        const ViewedTexture heights = height_texture(scene.device(), scene.queue(), 32, 32, *field);
        HeightfieldPassTarget target("height_ao");
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "ao field");
        ASSERT_TRUE(compute_height_ao_pass(scene, target, encoder, heights.view, 32, 32, 32.0f, 1.0f, 32, 32, decoded).ok());
        submit_encoder(scene.device(), scene.queue(), encoder);
        results[i++] = read_r32_view(scene.device(), scene.queue(), *target.sample_view(), 32, 32);
    }
    // On level ground the horizon tangent is 0 in whatever direction is marched, so nothing is
    // occluded and the value stays at 1.
    for (float v : results[0]) EXPECT_NEAR(v, 1.0f, 1e-5f);
    // Towards either wall the tangent is 0.5, which takes atan(0.5) / (pi / 2), about 0.3, of the
    // quarter turn; along the valley it is 0. The floor is therefore darker than 1 but not black.
    EXPECT_LT(column_mean(results[1], 16, 16), 0.9f);
    // The lower bound catches an output left at zero, which would pass the check above.
    EXPECT_GT(column_mean(results[1], 16, 16), 0.0f);
}

// Relief for the float64 references below, 32 x 32 texels one unit apart:
// a ridge along y with 45 degree faces, and two round hills of different
// heights.
std::vector<float> two_hills_heights() {
    // The hills peak at about 6 near (10, 12) and 3.5 near (22, 20), the second one narrower.
    // Their slopes vary in both x and y, which the ridge's do not.
    std::vector<float> h(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const double a = (x - 10.0) * (x - 10.0) + (y - 12.0) * (y - 12.0);
            const double b = (x - 22.0) * (x - 22.0) + (y - 20.0) * (y - 20.0);
            h[static_cast<std::size_t>(y * 32 + x)] = static_cast<float>(6.0 * std::exp(-a / 18.0) + 3.5 * std::exp(-b / 8.0));
        }
    return h;
}

constexpr double kPi = 3.14159265358979323846;

// The scene height a 32 x 32 field gives at uv: the texel under it, clamped.
double field_height(const std::vector<float>& field, double u, double v) {
    // Nearest texel without blending: u = 0.5 gives column 16. At u = 1 the product is 32, one
    // past the end, so the index is clamped to 31.
    const int x = std::clamp(static_cast<int>(std::floor(std::clamp(u, 0.0, 1.0) * 32.0)), 0, 31);
    const int y = std::clamp(static_cast<int>(std::floor(std::clamp(v, 0.0, 1.0) * 32.0)), 0, 31);
    return field[static_cast<std::size_t>(y * 32 + x)];
}

// The edges count as inside, so a sample at exactly u = 1 is still read, through the index clamp
// in field_height.
bool inside(double u, double v) { return u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0; }

// Height AO of output texel (x, y) of a 32 x 32 output over a field of
// extent 32: the steepest horizon tangent of each of `directions` azimuths
// 2 pi d / directions, marched until the field's edge, as a share
// atan(tangent) / (pi / 2) of the quarter turn.
double reference_ao(const std::vector<float>& field, int x, int y, int directions, int steps, double distance,
                    double strength) {
    // The half texel puts the starting point at the texel's centre, so (0, 0) starts at 1/64 in
    // both axes.
    const double u = (x + 0.5) / 32.0, v = (y + 0.5) / 32.0;
    const double h0 = field_height(field, u, v);
    // Step length in uv: the distance is divided by the extent of 32 and by the step count. For
    // 6.4 and 32 steps it is 0.00625, or 0.2 units on the ground.
    const double step = distance / 32.0 / steps;
    double occlusion = 0.0;
    for (int d = 0; d < directions; ++d) {
        const double angle = 2.0 * kPi * d / directions;
        double best = -999.0;
        // Stays false if the very first step leaves the field. Such a direction adds no occlusion
        // but still counts in the average, so it is treated as open.
        bool found = false;
        for (int s = 1; s <= steps; ++s) {
            const double su = u + std::cos(angle) * step * s, sv = v + std::sin(angle) * step * s;
            if (!inside(su, sv)) break;
            const double horizontal = std::hypot((su - u) * 32.0, (sv - v) * 32.0);
            // Guards the division below against a vanishing distance.
            if (horizontal > 0.001) {
                best = std::max(best, (field_height(field, su, sv) - h0) / horizontal);
                found = true;
            }
        }
        // Terrain below the starting point gives a negative angle, which the clamp turns into no
        // occlusion. A tangent of 1, a 45 degree wall, gives 0.5.
        if (found) occlusion += std::clamp(std::atan(best) / (kPi / 2.0), 0.0, 1.0);
    }
    // Blends from fully open towards the computed openness by strength. With a mean occlusion of
    // 0.25 and strength 0.8 the result is 1 + 0.8 * (0.75 - 1) = 0.8.
    return 1.0 + strength * (1.0 - occlusion / directions - 1.0);
}

// Sun visibility of the same texel towards the unit sun direction (z up):
// `samples` rays fanned about its azimuth, each shadowed by terrain above
// the sun ray (hard) or occluded by smoothstep(0, softness, rise) of the
// highest terrain above it (soft), averaged.
double reference_sun(const std::vector<float>& field, int x, int y, const std::array<double, 3>& sun, int samples,
                     int steps, double distance, double softness, double bias) {
    const double level = std::hypot(sun[0], sun[1]);
    // With the sun almost straight overhead there is no azimuth to march along, and the divisions
    // by level below would blow up, so the texel counts as lit.
    if (level < 0.001) return 1.0;
    const double u = (x + 0.5) / 32.0, v = (y + 0.5) / 32.0;
    const double h0 = field_height(field, u, v);
    const double step = distance / 32.0 / steps;
    double lit = 0.0;
    for (int k = 0; k < samples; ++k) {
        // Offsets are centred on zero: four samples give -0.15, -0.05, 0.05 and 0.15, and a single
        // sample gives 0, the sun's own azimuth.
        const double j = (k - (samples - 1) * 0.5) * 0.1;
        const double dx = sun[0] / level + j, dy = sun[1] / level - j;
        // The offset changes the vector's length, so it is normalised again to keep the step
        // length equal across rays.
        const double norm = std::hypot(dx, dy);
        double occluded = 0.0;
        for (int t = 1; t <= steps; ++t) {
            const double su = u + dx / norm * step * t, sv = v + dy / norm * step * t;
            if (!inside(su, sv)) break;
            const double horizontal = std::hypot((su - u) * 32.0, (sv - v) * 32.0);
            // sun[2] / level is the tangent of the sun's elevation, so the bracket is the ray's
            // height at this distance. At 25 degrees, from height 4 with bias 0.05, the ray is at
            // about 5.92 after 4 units; a crest of 8 there stands about 2.08 above it.
            const double above = field_height(field, su, sv) - (h0 + bias + horizontal * sun[2] / level);
            // Moves on to the next step rather than ending the march, since higher terrain may
            // still lie further along the ray.
            if (above <= 0.0) continue;
            if (softness > 0.0) {
                // The smoothstep is written out: a rise of 0.75 with softness 1.5 gives e = 0.5
                // and occlusion 0.5. Keeping the maximum lets the highest obstacle decide,
                // whatever order the samples come in.
                const double e = std::clamp(above / softness, 0.0, 1.0);
                occluded = std::max(occluded, e * e * (3.0 - 2.0 * e));
            } else {
                // In hard mode a single hit is full shadow, so further steps can't change the
                // result.
                occluded = 1.0;
                break;
            }
        }
        lit += 1.0 - occluded;
    }
    return lit / samples;
}

// Mean and largest absolute error over an image; the mean catches a general drift, the maximum a
// single wrong texel.
struct Deviation {
    double mean = 0.0, max = 0.0;
};

Deviation deviation(const std::vector<float>& got, const std::vector<double>& want) {
    Deviation out;
    // The loop runs over want, so got must be at least as long. An empty want returns zeros
    // without dividing.
    for (std::size_t i = 0; i < want.size(); ++i) {
        const double e = std::abs(got[i] - want[i]);
        out.mean += e / static_cast<double>(want.size());
        out.max = std::max(out.max, e);
    }
    return out;
}

TEST_P(HeightfieldPassGpuTest, AmbientOcclusionIsTheHorizonAngleShareOfAFloat64March) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    struct Field {
        std::string name;
        std::vector<float> heights;
    };
    const Field fields[] = {{"ridge", ridge_heights()}, {"two hills", two_hills_heights()}};
    terrain::params::DecodedTerrainSettings decoded;
    decoded.height_ao.enabled = true;
    decoded.height_ao.resolution_scale = 1.0f;
    // These directions, steps, distance and strength must match the literals passed to
    // reference_ao below, or the two marches sample different points.
    decoded.height_ao.directions = 8;
    decoded.height_ao.steps = 32;
    decoded.height_ao.max_distance = 6.4f;  // a fifth of the field
    decoded.height_ao.strength = 0.8f;
    decoded.clamp.height_range = {0.0f, 8.0f};
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        const ViewedTexture heights = height_texture(scene.device(), scene.queue(), 32, 32, field.heights);
        HeightfieldPassTarget target("height_ao");
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "ao reference");
        ASSERT_TRUE(compute_height_ao_pass(scene, target, encoder, heights.view, 32, 32, 32.0f, 1.0f, 32, 32, decoded).ok());
        submit_encoder(scene.device(), scene.queue(), encoder);
        const std::vector<float> ao = read_r32_view(scene.device(), scene.queue(), *target.sample_view(), 32, 32);
        std::vector<double> want(32 * 32);
        double darkest = 1.0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // The reference uses the double values 6.4 and 0.8 where the settings hold floats;
                // the tolerances below leave room for that and for the shader's float arithmetic.
                want[static_cast<std::size_t>(y * 32 + x)] = reference_ao(field.heights, x, y, 8, 32, 6.4, 0.8);
                darkest = std::min(darkest, want[static_cast<std::size_t>(y * 32 + x)]);
            }
        EXPECT_LT(darkest, 0.9);  // the relief occludes, so the comparison means something
        const Deviation e = deviation(ao, want);
        EXPECT_LT(e.mean, 1e-3);
        EXPECT_LT(e.max, 5e-3);
    }
}

TEST_P(HeightfieldPassGpuTest, SunVisibilityFollowsAFloat64MarchTowardsTheSun) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    struct Case {
        std::string name;
        std::vector<float> heights;
        std::string mode;
        float softness;
    };
    // The upper-case "HARD" checks that the mode is matched without regard to case. Hard cases
    // carry softness 0 because the reference takes that value as its switch to hard shadows.
    const Case cases[] = {
        {"ridge, hard", ridge_heights(), "hard", 0.0f},
        {"ridge, soft", ridge_heights(), "soft", 1.5f},
        {"two hills, soft", two_hills_heights(), "soft", 0.75f},
        {"two hills, hard", two_hills_heights(), "HARD", 0.0f},
    };
    // The sun 25 degrees up, 30 degrees round from +u towards +v, and its
    // mirror images across each axis: a march that lost the sign of u or v
    // would match the reference in one quadrant only.
    const double elevation = 25.0 * kPi / 180.0;
    for (const double azimuth_deg : {30.0, 150.0, 210.0, 330.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + ", sun at azimuth " + std::to_string(static_cast<int>(azimuth_deg)));
            const double azimuth = azimuth_deg * kPi / 180.0;
            // A unit vector by construction, with z as height, as reference_sun expects.
            const std::array<double, 3> sun{std::cos(elevation) * std::cos(azimuth),
                                            std::cos(elevation) * std::sin(azimuth), std::sin(elevation)};
            terrain::params::DecodedTerrainSettings decoded;
            decoded.sun_visibility.enabled = true;
            decoded.sun_visibility.mode = c.mode;
            decoded.sun_visibility.resolution_scale = 1.0f;
            decoded.sun_visibility.samples = 4;
            // Forty steps over 12 units sample every 0.3 units, finer than the one-unit texels.
            // The steps, distance and bias are repeated as literals in the reference call and must
            // change together with it.
            decoded.sun_visibility.steps = 40;
            decoded.sun_visibility.max_distance = 12.0f;
            decoded.sun_visibility.softness = c.softness;
            decoded.sun_visibility.bias = 0.05f;
            decoded.clamp.height_range = {0.0f, 8.0f};
            decoded.light.direction = {static_cast<float>(sun[0]), static_cast<float>(sun[1]), static_cast<float>(sun[2])};
            const ViewedTexture heights = height_texture(scene.device(), scene.queue(), 32, 32, c.heights);
            HeightfieldPassTarget target("sun_vis");
            const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "sun reference");
            ASSERT_TRUE(compute_sun_visibility_pass(scene, target, encoder, heights.view, 32, 32, 32.0f, 1.0f, 32, 32,
                                                    decoded).ok());
            submit_encoder(scene.device(), scene.queue(), encoder);
            const std::vector<float> lit = read_r32_view(scene.device(), scene.queue(), *target.sample_view(), 32, 32);
            // "soft" also has four letters, so the first letter is what tells the modes apart, in
            // either case.
            const bool hard = c.mode.size() == 4 && (c.mode[0] == 'h' || c.mode[0] == 'H');
            std::vector<double> want(32 * 32);
            double shadowed = 0.0;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    // Hard mode is compared with one ray along the sun's own azimuth even though
                    // the settings ask for 4 samples; only soft mode is compared with the fan of
                    // four.
                    const double w = reference_sun(c.heights, x, y, sun, hard ? 1 : 4, 40, 12.0, hard ? 0.0 : c.softness, 0.05);
                    want[static_cast<std::size_t>(y * 32 + x)] = w;
                    // 1024 is 32 x 32, so this adds up to the mean shadow over the field.
                    shadowed += (1.0 - w) / 1024.0;
                }
            EXPECT_GT(shadowed, 0.05);  // part of the field lies in shadow
            const Deviation e = deviation(lit, want);
            EXPECT_LT(e.mean, 2e-3);
            // Hard values are 0 or 1, so this bound demands agreement at each texel. The mean
            // alone would let one wrong texel through, as it adds only 1/1024, about 0.001.
            EXPECT_LT(e.max, hard ? 0.0 + 1e-6 : 0.02);
        }
    }
}

// TEST_P bodies run only for parameters supplied by an instantiation, so the tests above depend on
// this line to run at all.
QV_LIGHTING_TEST_ON_BACKENDS(HeightfieldPassGpuTest);

}  // namespace
}  // namespace qv::terrain::renderer
