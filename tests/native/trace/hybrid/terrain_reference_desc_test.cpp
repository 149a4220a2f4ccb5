/*
 * Runs validate_desc over a table of render requests, each made by applying one small edit to a
 * request that passes, and compares the outcome with the exact refusal text or with success. Since
 * an edit starts from a fresh valid request, a refusal can be traced to that edit. The texts also
 * fix the order of the rules where a case breaks more than one. Nothing is rendered and no device
 * is needed.
 */
#include "trace/hybrid/terrain_reference_desc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace qv::trace::hybrid {
namespace {

// A 64 x 64 full-frame request that passes every rule.
TerrainReferenceDesc valid_desc() {
    // Fields not set here keep the defaults of TerrainReferenceDesc, and those have to be valid
    // too, since the "Valid" case passes unedited.
    TerrainReferenceDesc d;
    d.dem_width = 4;
    d.dem_height = 4;
    d.heights.assign(16, 0.0f);
    d.width = 64;
    d.height = 64;
    d.full_width = 64;
    d.full_height = 64;
    d.max_frames = 64;
    d.min_frames = 1;
    d.spp = 4;
    // The view vector from here to look_at is (0, -5, -10); the cases about the up vector are
    // built against it.
    d.origin = {0.0f, 5.0f, 10.0f};
    d.look_at = {0.0f, 0.0f, 0.0f};
    d.up = {0.0f, 1.0f, 0.0f};
    return d;
}

// The edit is a function, so a case can change several fields together, as the tile and
// orthographic cases do.
struct DescCase {
    const char* name;
    std::function<void(TerrainReferenceDesc&)> change;
    const char* message;  // nullptr: the request passes
};

class TerrainDescValidation : public ::testing::TestWithParam<DescCase> {};

// Only the first broken rule is reported. A new rule placed earlier in validate_desc can therefore
// change the text expected by cases that break two rules.
TEST_P(TerrainDescValidation, ReportsTheFirstBrokenRule) {
    TerrainReferenceDesc d = valid_desc();
    GetParam().change(d);
    // Copied after the edit, so the last check compares against the rectangle the request came in
    // with and not the default one.
    const TerrainReferenceDesc before = d;
    auto checked = validate_desc(d);
    if (GetParam().message == nullptr) {
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on a successful result.
        EXPECT_TRUE(checked.ok()) << checked.error().message();
        return;
    }
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().kind(), ErrorKind::Render);
    EXPECT_EQ(checked.error().message(), GetParam().message);
    // A refused request must keep its sensor_rect unchanged.
    EXPECT_EQ(d.sensor_rect, before.sensor_rect);
}

// NaN fails all ordered comparisons and infinity passes "> 0", so both get past a plain range
// check and need the finite test.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

const DescCase kCases[] = {
    {"Valid", [](TerrainReferenceDesc&) {}, nullptr},
    {"ZeroWidth", [](TerrainReferenceDesc& d) { d.width = 0; },
     "terrain reference requires non-zero width/height/max_frames"},
    {"ZeroMaxFrames", [](TerrainReferenceDesc& d) { d.max_frames = 0; },
     "terrain reference requires non-zero width/height/max_frames"},
    {"MinEqualsMax", [](TerrainReferenceDesc& d) { d.min_frames = d.max_frames; }, nullptr},
    {"MinAboveMaxBeforeSpp",
     [](TerrainReferenceDesc& d) {
         // This gives 65 against a maximum of 64, and spp is broken as well; the expected text
         // shows that the frame rule comes first.
         d.min_frames = d.max_frames + 1;
         d.spp = 65;
     },
     "min_frames (65) must be <= max_frames (64)"},
    {"Spp65", [](TerrainReferenceDesc& d) { d.spp = 65; }, "spp must be in 1..=64, got 65"},
    {"Spp0", [](TerrainReferenceDesc& d) { d.spp = 0; }, "spp must be in 1..=64, got 0"},
    {"Spp64", [](TerrainReferenceDesc& d) { d.spp = 64; }, nullptr},
    {"ExaggerationZero", [](TerrainReferenceDesc& d) { d.exaggeration = 0.0f; },
     "terrain exaggeration must be finite and > 0"},
    {"OriginNan", [](TerrainReferenceDesc& d) { d.origin[1] = kNan; }, "camera origin/look_at/up must be finite"},
    {"LookAtIsOrigin", [](TerrainReferenceDesc& d) { d.look_at = d.origin; }, "camera look_at must differ from origin"},
    {"UpParallelLong", [](TerrainReferenceDesc& d) { d.up = {0.0f, -50.0f, -100.0f}; },
     "camera up vector must not be parallel to the view direction"},
    {"UpShortPerpendicular",
     [](TerrainReferenceDesc& d) {
         // The view now runs along -z and the up vector is at right angles to it, but only 1e-7
         // long. A vector that short is refused with the same text as a parallel one.
         d.origin = {0.0f, 0.0f, 10.0f};
         d.up = {0.0f, 1e-7f, 0.0f};
     },
     "camera up vector must not be parallel to the view direction"},
    {"Fov180", [](TerrainReferenceDesc& d) { d.fov_y = 180.0f; },
     "fov_y must be finite and in (0, 180) degrees, got 180"},
    {"FovNan", [](TerrainReferenceDesc& d) { d.fov_y = kNan; }, "fov_y must be finite and in (0, 180) degrees, got NaN"},
    {"Fov179_9", [](TerrainReferenceDesc& d) { d.fov_y = 179.9f; }, nullptr},
    {"OrthographicIgnoresFov",
     [](TerrainReferenceDesc& d) {
         // Camera model 1 is checked by half_height, so a field of view of 0, outside the range
         // demanded of the default camera, is no obstacle.
         d.camera_model = 1;
         d.fov_y = 0.0f;
         d.half_height = 1.0f;
     },
     nullptr},
    {"OrthographicHalfHeight",
     [](TerrainReferenceDesc& d) {
         d.camera_model = 1;
         // The result, -0.5, is exact in binary, so the message prints it without rounding digits.
         d.half_height = 0.5f - 1.0f;
     },
     "orthographic half_height must be finite and > 0, got -0.5"},
    {"SensorEmptyX", [](TerrainReferenceDesc& d) { d.sensor_rect = {0.5f, 0.0f, 0.5f, 1.0f}; },
     "sensor_rect must be finite, ordered, and inside [0,1], got [0.5, 0.0, 0.5, 1.0]"},
    {"FullWidthZero", [](TerrainReferenceDesc& d) { d.full_width = 0; },
     "tile 64x64 at (0,0) exceeds full image 0x64"},
    {"OffsetSaturates",
     [](TerrainReferenceDesc& d) { d.pixel_offset = {4294967295u, 0}; },
     "tile 64x64 at (4294967295,0) exceeds full image 64x64"},
    {"SensorOff2e-4", [](TerrainReferenceDesc& d) { d.sensor_rect = {0.0f, 0.0f, 1.0f, 1.0f - 2e-4f}; },
     "sensor_rect [0.0, 0.0, 1.0, 0.9998] does not match canonical tile rectangle [0.0, 0.0, 1.0, 1.0]"},
    {"TileOfPoster",
     [](TerrainReferenceDesc& d) {
         // The rectangle must equal the tile's share of the full image: x from 64 / 128 = 0.5 to
         // 128 / 128 = 1, y from 64 / 256 = 0.25 to 128 / 256 = 0.5.
         d.full_width = 128;
         d.full_height = 256;
         d.pixel_offset = {64, 64};
         d.sensor_rect = {0.5f, 0.25f, 1.0f, 0.5f};
     },
     nullptr},
    {"ExposureZero", [](TerrainReferenceDesc& d) { d.exposure = 0.0f; }, "exposure must be finite and > 0"},
    {"SunAzimuthInf", [](TerrainReferenceDesc& d) { d.sun_azimuth_deg = kInf; }, "sun azimuth/elevation must be finite"},
    {"SunIntensityMinusZero", [](TerrainReferenceDesc& d) { d.sun_intensity = -0.0f; }, nullptr},
    {"SunIntensityNegative", [](TerrainReferenceDesc& d) { d.sun_intensity = -1e-30f; },
     "sun intensity must be finite and >= 0"},
    {"SunColorNegative", [](TerrainReferenceDesc& d) { d.sun_color[2] = -1.0f; },
     "sun color must have three finite non-negative components"},
    {"EnvIntensityNan", [](TerrainReferenceDesc& d) { d.env_intensity = kNan; }, "env intensity must be finite and >= 0"},
    {"Turbidity1", [](TerrainReferenceDesc& d) { d.turbidity = 1.0f; }, nullptr},
    {"Turbidity0_99", [](TerrainReferenceDesc& d) { d.turbidity = 0.99f; },
     "turbidity must be finite and >= 1, got 0.99"},
    {"AlbedoTexelPasses", [](TerrainReferenceDesc& d) { d.albedo_map = std::vector<float>(64, 0.5f); }, nullptr},
    {"AlbedoAlphaAboveOne",
     [](TerrainReferenceDesc& d) {
         std::vector<float> map(64, 0.5f);
         // An alpha of exactly 1 is allowed, so these values leave the map valid until the next
         // line.
         for (std::size_t i = 3; i < map.size(); i += 4) map[i] = 1.0f;
         // Element 39 is the alpha of texel 9 (9 * 4 + 3), well inside the map, so checking only
         // the first texel would miss it.
         map[39] = 1.0001f;
         d.albedo_map = map;
     },
     "albedo map RGB must be finite and >= 0; alpha must be in [0,1]"},
    {"AlbedoThreeChannels", [](TerrainReferenceDesc& d) { d.albedo_map = std::vector<float>(48, 0.5f); },
     "albedo map length 48 does not match DEM shape 4x4x4"},
    {"AlbedoDimensionsOverflow",
     [](TerrainReferenceDesc& d) {
         // The product of the two sides still fits in 64 bits, but times 4 channels it does not.
         // The heights keep their 16 values, and the refusal still comes from the albedo rule.
         d.dem_width = 4294967295u;
         d.dem_height = 4294967295u;
         d.albedo_map = std::vector<float>(4, 0.5f);
     },
     "albedo map dimensions overflow"},
    {"VarianceThresholdZero", [](TerrainReferenceDesc& d) { d.variance_threshold = 0.0f; },
     "variance threshold must be finite and > 0"},
    {"SpacingZero", [](TerrainReferenceDesc& d) { d.spacing = {1.0f, 0.0f}; },
     "terrain spacing must be finite and > 0, got (1.0, 0.0)"},
    {"MeshEmpty", [](TerrainReferenceDesc& d) { d.mesh = TerrainMesh{{}, {0, 1, 2}}; },
     "mesh vertices must be a non-empty flat [x,y,z] list"},
    {"MeshIndicesPair", [](TerrainReferenceDesc& d) { d.mesh = TerrainMesh{std::vector<float>(9, 0.0f), {0, 1}}; },
     "mesh indices must be a non-empty multiple of 3"},
    {"MeshVertexNan",
     [](TerrainReferenceDesc& d) {
         // Nine floats make three vertices, so index 2 is the last valid one and 3 is out of
         // range. In the passing MeshTriangle case all three coincide, so a triangle without area
         // is accepted.
         std::vector<float> vertices(9, 0.0f);
         // Element 4 is the y of the second vertex.
         vertices[4] = kNan;
         d.mesh = TerrainMesh{vertices, {0, 1, 2}};
     },
     "mesh vertices contain non-finite values"},
    {"MeshIndexOutOfRange", [](TerrainReferenceDesc& d) { d.mesh = TerrainMesh{std::vector<float>(9, 0.0f), {0, 1, 3}}; },
     "mesh indices reference out-of-bounds vertices"},
    {"MeshTriangle", [](TerrainReferenceDesc& d) { d.mesh = TerrainMesh{std::vector<float>(9, 0.0f), {0, 1, 2}}; },
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Rules, TerrainDescValidation, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DescCase>& info) {
                             std::string name = info.param.name;
                             // Test names may hold only letters, digits and underscores, so
                             // "SensorOff2e-4" becomes "SensorOff2e_4". Two names that differ only
                             // in such characters would collide. The cast is needed because
                             // isalnum is undefined for negative char values.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace qv::trace::hybrid
