// The reflection scene preset's JSON forms: members by name or position,
// defaults for what is left out, all-or-nothing nested records, and the
// fault texts; and the file loader's fallback to the whole default scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "../../support/special_files.hpp"
#include "../../support/temp_dir.hpp"
#include "viewer/ssr_scene/scene_preset.hpp"

namespace qv::viewer::ssr_scene {
namespace {

SsrScenePreset changed(const std::function<void(SsrScenePreset&)>& change) {
    SsrScenePreset preset;
    change(preset);
    return preset;
}

TEST(SsrScenePreset, DefaultsAreTheBuiltInScene) {
    const SsrScenePreset p;
    EXPECT_EQ(p.render, (RenderPreset{1920, 1080}));
    EXPECT_EQ(p.background_top, (Rgb{0.04f, 0.07f, 0.12f}));
    EXPECT_EQ(p.background_bottom, (Rgb{0.24f, 0.42f, 0.62f}));
    EXPECT_EQ(p.floor_horizon, 0.58f);
    EXPECT_EQ(p.env_tint, (Rgb{0.28f, 0.38f, 0.55f}));
    EXPECT_EQ(p.light_dir, (Rgb{-0.3f, 0.6f, 0.74f}));
    EXPECT_EQ(p.light_intensity, 1.0f);
    EXPECT_EQ(p.stripe, (StripePreset{0.68f, 0.02f, {1.0f, 1.0f, 0.95f}, {1.0f, 0.8f, 0.25f}, 1.5f}));
    EXPECT_EQ(p.floor, (FloorPreset{0.63f, {0.16f, 0.15f, 0.13f}, {0.08f, 0.08f, 0.07f}, 0.2f, 3.0f}));
    EXPECT_EQ(p.camera_distance, 3.0f);
    EXPECT_EQ(p.camera_height, 1.0f);
    EXPECT_EQ(p.stripe_count, 8u);
    EXPECT_EQ(p.stripe_bright_intensity, 0.9f);
    EXPECT_EQ(p.stripe_dark_intensity, 0.1f);
    EXPECT_EQ(p.spheres, SsrScenePreset::default_spheres());
}

TEST(SsrScenePreset, DefaultSpheresRiseInOffsetAndRoughness) {
    // The table's values, against the single-precision formula.
    const float offsets[9] = {0.15f, 0.2375f, 0.325f, 0.4125f, 0.5f, 0.5875f, 0.675f, 0.7625f, 0.85f};
    const auto spheres = SsrScenePreset::default_spheres();
    ASSERT_EQ(spheres.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        const float fi = static_cast<float>(i);
        EXPECT_EQ(spheres[i].offset_x, 0.15f + 0.0875f * fi) << i;
        EXPECT_NEAR(spheres[i].offset_x, offsets[i], 1e-6f) << i;
        EXPECT_EQ(spheres[i].roughness, 0.1f * (fi + 1.0f)) << i;
        EXPECT_NEAR(spheres[i].roughness, 0.1 * (i + 1), 1e-6) << i;
        EXPECT_EQ(spheres[i].center_y, 0.63f) << i;
        EXPECT_EQ(spheres[i].radius, 0.11f) << i;
    }
}

struct DecodeCase {
    const char* name;
    const char* text;
    std::function<void(SsrScenePreset&)> change;  // the default changed so, when it decodes
    const char* fault;                              // else the fault text
};

const DecodeCase kDecodeCases[] = {
    {"empty_object", "{}", [](SsrScenePreset&) {}, nullptr},
    {"whitespace_around", " \n{ }\n\t", [](SsrScenePreset&) {}, nullptr},
    {"one_member", R"({"stripe_count": 4})", [](SsrScenePreset& p) { p.stripe_count = 4; }, nullptr},
    {"unknown_keys_skipped", R"({"colour": "red", "floor_horizon": 0, "spheres": []})",
     [](SsrScenePreset& p) {
         p.floor_horizon = 0.0f;
         p.spheres.clear();
     },
     nullptr},
    {"positional_render_only", "[[640, 480]]", [](SsrScenePreset& p) { p.render = {640, 480}; }, nullptr},
    {"positional_prefix", "[[640, 480], [0, 0, 0], [1, 1, 1], 0.25]",
     [](SsrScenePreset& p) {
         p.render = {640, 480};
         p.background_top = {0, 0, 0};
         p.background_bottom = {1, 1, 1};
         p.floor_horizon = 0.25f;
     },
     nullptr},
    {"nested_records_both_forms",
     R"({"stripe": [0.5, 0.1, [1, 1, 1], [0, 0, 0], 2], "floor": {"reflection_power": 1, "start_y": 0.7,
         "color_top": [0.5, 0.5, 0.5], "color_bottom": [0.25, 0.25, 0.25], "reflection_strength": 0.5, "x": null}})",
     [](SsrScenePreset& p) {
         p.stripe = {0.5f, 0.1f, {1, 1, 1}, {0, 0, 0}, 2.0f};
         p.floor = {0.7f, {0.5f, 0.5f, 0.5f}, {0.25f, 0.25f, 0.25f}, 0.5f, 1.0f};
     },
     nullptr},
    {"spheres_replace_the_row",
     R"({"spheres": [{"offset_x": 0.5, "center_y": 0.4, "radius": 0.01, "roughness": 0.3, "tag": 1}, [0.1, 0.2, 0.3, 0.4]]})",
     [](SsrScenePreset& p) { p.spheres = {{0.5f, 0.4f, 0.01f, 0.3f}, {0.1f, 0.2f, 0.3f, 0.4f}}; }, nullptr},
    {"stripe_without_glow",
     R"({"stripe": {"center_y": 0.5, "half_thickness": 0.1, "inner_color": [1, 1, 1], "outer_color": [0, 0, 0]}})",
     nullptr, "missing field `glow_strength` at line 1 column 103"},
    {"sphere_without_radius", R"({"spheres": [{"offset_x": 0.5, "center_y": 0.4, "roughness": 0.3}]})", nullptr,
     "missing field `radius` at line 1 column 65"},
    {"repeated_key", R"({"stripe_count": 4, "camera_height": 2, "stripe_count": 4})", nullptr,
     "duplicate field `stripe_count` at line 1 column 54"},
    {"repeated_nested_key", R"({"render": {"width": 1, "height": 2, "width": 3}})", nullptr, "duplicate field `width` at line 1 column 44"},
    {"short_render", R"({"render": [640]})", nullptr, "invalid length 1, expected struct RenderPreset with 2 elements at line 1 column 16"},
    {"short_stripe", R"({"stripe": [0.5]})", nullptr, "invalid length 1, expected struct StripePreset with 5 elements at line 1 column 16"},
    {"short_floor", R"({"floor": []})", nullptr, "invalid length 0, expected struct FloorPreset with 5 elements at line 1 column 12"},
    {"short_sphere", R"({"spheres": [[0.5, 0.5, 0.1]]})", nullptr,
     "invalid length 3, expected struct SpherePreset with 4 elements at line 1 column 28"},
    {"long_floor", R"({"floor": [0.6, [0, 0, 0], [0, 0, 0], 0.2, 3, 9]})", nullptr,
     "invalid length 6, expected 5 elements in sequence at line 1 column 48"},
    {"long_preset", "[[1, 1], [0, 0, 0], [0, 0, 0], 0, [0, 0, 0], [0, 0, 0], 1, [0.5, 0.1, [1, 1, 1], [0, 0, 0], 2], "
                    "[0.6, [0, 0, 0], [0, 0, 0], 0.2, 3], [], 3, 1, 8, 0.9, 0.1, 7]",
     nullptr, "invalid length 16, expected 15 elements in sequence at line 1 column 158"},
    {"short_colour", R"({"env_tint": [1, 1]})", nullptr, "invalid length 2, expected an array of length 3 at line 1 column 19"},
    {"wrong_kind", R"({"floor_horizon": "high"})", nullptr, R"(invalid type: string "high", expected f32 at line 1 column 24)"},
    {"negative_count", R"({"stripe_count": -1})", nullptr, "invalid value: integer `-1`, expected u32 at line 1 column 19"},
    {"not_a_record", "3", nullptr, "invalid type: integer `3`, expected struct SsrScenePreset at line 1 column 1"},
    {"null_member", R"({"render": null})", nullptr, "invalid type: null, expected struct RenderPreset at line 1 column 15"},
    {"stripe_not_a_record", R"({"stripe": 1.5})", nullptr, "invalid type: floating point `1.5`, expected struct StripePreset at line 1 column 14"},
    {"floor_not_a_record", R"({"floor": "tiles"})", nullptr, R"(invalid type: string "tiles", expected struct FloorPreset at line 1 column 17)"},
    {"sphere_not_a_record", R"({"spheres": [true]})", nullptr, "invalid type: boolean `true`, expected struct SpherePreset at line 1 column 17"},
    {"syntax_fault", "{\n  \"stripe_count\": 4,\n}", nullptr, "key must be a string at line 3 column 1"},
    {"trailing_text", "{} {}", nullptr, "trailing characters at line 1 column 4"},
};

class SsrScenePresetDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(SsrScenePresetDecoding, DecodesOrNamesTheFault) {
    const DecodeCase& c = GetParam();
    auto decoded = parse_ssr_scene_preset(c.text);
    if (c.fault) {
        ASSERT_FALSE(decoded.ok()) << c.text;
        EXPECT_EQ(decoded.error(), c.fault);
    } else {
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(*decoded, changed(c.change));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SsrScenePresetDecoding, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

class SsrScenePresetFile : public testing::TempDirTest {
protected:
    // The preset loaded from `path` and what it printed on standard error.
    std::pair<SsrScenePreset, std::string> load(const std::string& path) {
        ::testing::internal::CaptureStderr();
        SsrScenePreset preset = SsrScenePreset::load_or_default(path);
        return {std::move(preset), ::testing::internal::GetCapturedStderr()};
    }
    std::string write(const std::string& text) {
        const std::string file = path("p5_ssr_scene.json");
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    static std::string fallback(const std::string& path, const std::string& reason) {
        return "[P5] Falling back to default SSR scene (" + path + "); reason: " + reason + "\n";
    }
};

TEST_F(SsrScenePresetFile, AGoodFileLoadsWithoutALine) {
    for (const char* text : {"{}", R"({"stripe_count": 4, "camera_distance": 5})"}) {
        auto [preset, err] = load(write(text));
        EXPECT_EQ(err, "") << text;
        EXPECT_EQ(preset.stripe_count, std::string(text) == "{}" ? 8u : 4u);
        EXPECT_EQ(preset.camera_distance, std::string(text) == "{}" ? 3.0f : 5.0f);
    }
}

TEST_F(SsrScenePresetFile, AnyFaultFallsBackToTheWholeDefault) {
    // Members that decode ahead of the fault are not kept.
    const std::string file =
        write(R"({"stripe_count": 2, "stripe": {"center_y": 0.5, "half_thickness": 0.1, "inner_color": [1, 1, 1],
                  "outer_color": [0, 0, 0]}})");
    auto [preset, err] = load(file);
    EXPECT_EQ(preset, SsrScenePreset{});
    EXPECT_EQ(err, fallback(file, "missing field `glow_strength` at line 2 column 43"));

    const std::string repeated = write(R"({"floor_horizon": 0.1, "floor_horizon": 0.2})");
    std::tie(preset, err) = load(repeated);
    EXPECT_EQ(preset, SsrScenePreset{});
    EXPECT_EQ(err, fallback(repeated, "duplicate field `floor_horizon` at line 1 column 38"));
}

TEST_F(SsrScenePresetFile, AFileThatCannotBeReadFallsBackWithTheReadError) {
    const std::string missing = path("absent.json");
    auto [preset, err] = load(missing);
    EXPECT_EQ(preset, SsrScenePreset{});
    EXPECT_EQ(err, fallback(missing, "read SSR scene preset " + missing + ": No such file or directory (os error 2)"));

    // A FIFO is refused without waiting for a writer; so is a folder.
    const std::string fifo = path("fifo.json");
    ASSERT_TRUE(testing::make_fifo(fifo));
    std::tie(preset, err) = load(fifo);
    EXPECT_EQ(err, fallback(fifo, "read SSR scene preset " + fifo + ": " + fifo + " is not a regular file"));
    std::tie(preset, err) = load(dir_.string());
    EXPECT_EQ(err, fallback(dir_.string(), "read SSR scene preset " + dir_.string() + ": " + dir_.string() +
                                                " is not a regular file"));
}

TEST_F(SsrScenePresetFile, AnOversizedFileIsRefusedUnread) {
    const std::string file = write("{}" + std::string((1u << 20) - 1, ' '));
    auto [preset, err] = load(file);
    EXPECT_EQ(preset, SsrScenePreset{});
    EXPECT_EQ(err, fallback(file, "read SSR scene preset " + file + ": SSR scene preset is larger than 1048576 bytes: " +
                                      file));
}

}  // namespace
}  // namespace qv::viewer::ssr_scene
