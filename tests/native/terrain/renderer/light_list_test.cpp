// The terrain light list's rules: type texts, the key table, defaults and
// the records, and the directional light's agreement with the settings' sun.
#include "terrain/renderer/light_list.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "terrain/params/light_settings.hpp"
#include "terrain/renderer/frame/frame_lighting.hpp"

namespace qv::terrain::renderer {
namespace {

using render::lighting::LightType;

bool same_record(const render::lighting::Light& a, const render::lighting::Light& b) {
    return std::memcmp(&a, &b, sizeof(render::lighting::Light)) == 0;
}

TEST(TerrainLightList, TypeTextsAreCaseInsensitiveAndUnknownOnesKeepTheirSpelling) {
    EXPECT_EQ(*light_type_from_text("POINT"), LightType::Point);
    EXPECT_EQ(*light_type_from_text("Point"), LightType::Point);
    EXPECT_EQ(*light_type_from_text("environment"), LightType::Environment);
    EXPECT_EQ(*light_type_from_text("Area_Rect"), LightType::AreaRect);
    EXPECT_EQ(*light_type_from_text("areasphere"), LightType::AreaSphere);
    const auto unknown = light_type_from_text("Laser");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(unknown.error().message(), "Unknown light type: Laser");
}

TEST(TerrainLightList, KeyTableInReadingOrder) {
    const auto spot = light_type_keys(LightType::Spot);
    ASSERT_EQ(spot.size(), 5u);
    EXPECT_EQ(spot[0].key, "position");
    EXPECT_EQ(spot[0].alias, "pos");
    EXPECT_EQ(spot[0].missing_message, "Spot light requires 'position'");
    EXPECT_EQ(spot[1].missing_message, "Spot light requires 'direction'");
    EXPECT_EQ(spot[3].alias, "angle");
    const auto rect = light_type_keys(LightType::AreaRect);
    EXPECT_EQ(rect[2].missing_message, "Area rect light requires 'area_extent'");
    EXPECT_FALSE(rect[1].missing_message.has_value());
    EXPECT_EQ(light_type_keys(LightType::Environment)[0].alias, "env_texture_index");
}

TEST(TerrainLightList, RecordsTakeTheTypeDefaults) {
    LightDescription point{.type = LightType::Point};
    point.position = std::array<float, 3>{0, 10, 0};
    const render::lighting::Light p = light_record(point);
    EXPECT_EQ(p.type_, 1u);
    EXPECT_EQ(p.range, 100.0f);
    EXPECT_EQ(p.intensity, 1.0f);
    EXPECT_EQ(p.color, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(p.pos_ws, (std::array<float, 3>{0, 10, 0}));
    EXPECT_EQ(p.cone_cos, (std::array<float, 2>{1, 1}));

    LightDescription spot{.type = LightType::Spot};
    spot.position = std::array<float, 3>{0, 0, 0};
    spot.direction = std::array<float, 3>{0, -1, 0};
    const render::lighting::Light s = light_record(spot);
    EXPECT_FLOAT_EQ(s.cone_cos[0], std::cos(21.0f * 0.017453292f));
    EXPECT_FLOAT_EQ(s.cone_cos[1], std::cos(35.0f * 0.017453292f));
    EXPECT_EQ(s.dir_ws, (std::array<float, 3>{0, -1, 0}));

    LightDescription env{.type = LightType::Environment, .color = {1, 0, 0}};
    env.texture_index = 3;
    const render::lighting::Light e = light_record(env);
    EXPECT_EQ(e.color, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(e.env_texture_index, 3u);
    EXPECT_EQ(e.range, 0.0f);

    LightDescription disk{.type = LightType::AreaDisk};
    disk.position = std::array<float, 3>{1, 2, 3};
    const render::lighting::Light d = light_record(disk);
    EXPECT_EQ(d.area_half, (std::array<float, 2>{1, 0}));
    EXPECT_EQ(d.dir_ws, (std::array<float, 3>{0, -1, 0}));
    EXPECT_EQ(d.range, 100.0f);
}

TEST(TerrainLightList, DirectionalLightMatchesTheSettingsSunOfTheSameAngles) {
    struct Angles {
        float azimuth, elevation;
    };
    for (const Angles a : {Angles{135.0f, 35.0f}, Angles{0.0f, 90.0f}, Angles{-40.0f, 12.5f}, Angles{270.0f, 1.0f}}) {
        const std::array<float, 3> colour{1.0f, 0.9f, 0.8f};
        const auto settings = terrain::params::light_settings_from(a.azimuth, a.elevation, 2.5f, colour);
        ASSERT_TRUE(settings.ok());
        LightDescription given{.type = LightType::Directional, .intensity = 2.5f, .color = colour};
        given.azimuth_deg = a.azimuth;
        given.elevation_deg = a.elevation;
        EXPECT_TRUE(same_record(sun_light(*settings), light_record(given))) << a.azimuth << " " << a.elevation;
    }
    // Without angles: azimuth 135, elevation 35, pointing towards the sun, z up.
    const render::lighting::Light fallback = light_record(LightDescription{});
    EXPECT_GT(fallback.dir_ws[2], 0.0f);
    EXPECT_NEAR(fallback.dir_ws[2], std::sin(35.0f * 0.017453292f), 1e-6f);
}

TEST(TerrainLightList, ListMessages) {
    EXPECT_EQ(light_list_not_a_list("color"), "color must be a list");
    EXPECT_EQ(light_list_wrong_length("area_extent", 2), "area_extent must have 2 elements");
    EXPECT_EQ(light_list_not_floats("color"), "color elements must be floats");
}

}  // namespace
}  // namespace qv::terrain::renderer
