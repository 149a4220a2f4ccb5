#include <gtest/gtest.h>

#include "terrain/frame_compiler/support.hpp"
#include <nlohmann/json.hpp>

#include "terrain/frame_compiler/canonical_json.hpp"
#include "terrain/frame_compiler/labels.hpp"

namespace qv::terrain::frame_compiler {
namespace {

using testing::parsed;

std::string labels_error(std::string_view scene, std::uint64_t frame = 0) {
    const auto result = parse_labels(parsed(scene), frame);
    return result.ok() ? std::string("(accepted)") : result.error().message();
}

std::string clipmap_error(std::string_view clipmap) {
    const auto result = clipmap_levels(parsed(std::string(R"({"clipmap":)") + std::string(clipmap) + "}"));
    return result.ok() ? std::string("(accepted)") : result.error().message();
}

std::vector<double> morphs(std::string_view clipmap) {
    const Json levels = clipmap_levels(parsed(std::string(R"({"clipmap":)") + std::string(clipmap) + "}")).value();
    std::vector<double> out;
    for (const Json& level : levels) out.push_back(level["morph"].get<double>());
    return out;
}

TEST(LabelFade, FadesInAfterAppearanceAndOutBeforeDisappearance) {
    const std::pair<std::uint64_t, double> expected[] = {{9, 0.0},    {10, 0.125}, {17, 1.0}, {20, 1.0},
                                                         {22, 1.0},   {25, 0.625}, {29, 0.125}, {30, 0.0},
                                                         {1000, 0.0}, {0, 0.0}};
    for (const auto& [frame, alpha] : expected) {
        EXPECT_DOUBLE_EQ(label_alpha(true, frame, 8, 10, 30), alpha) << "frame " << frame;
    }
}

TEST(LabelFade, EdgesOfTheLife) {
    EXPECT_EQ(label_alpha(true, 123, 8, std::nullopt, std::nullopt), 1.0);
    EXPECT_EQ(label_alpha(false, 20, 8, 10, 30), 0.0);
    EXPECT_EQ(label_alpha(true, 10, 1, 10, 30), 1.0);
    EXPECT_EQ(label_alpha(true, 29, 8, std::nullopt, 30), 0.125);
}

TEST(LabelFade, FadeLengthComesFromTheScene) {
    EXPECT_EQ(label_fade_frames(parsed("{}")).value(), 8u);
    EXPECT_EQ(label_fade_frames(parsed(R"({"label_fade_frames":null})")).value(), 8u);
    EXPECT_EQ(label_fade_frames(parsed(R"({"label_fade_frames":3})")).value(), 3u);
    for (const char* bad : {"0", "8.0", "-1", "\"8\""}) {
        const auto result = label_fade_frames(parsed(std::string(R"({"label_fade_frames":)") + bad + "}"));
        ASSERT_FALSE(result.ok()) << bad;
        EXPECT_EQ(result.error().message(), "scene.label_fade_frames must be null or an integer >= 1");
    }
}

TEST(FrozenLabels, AlphaAtTheFrameAndCanonicalPayload) {
    const auto labels =
        parse_labels(parsed(R"({"label_fade_frames":1,"labels":[
            {"layer_id":"a","label_id":"x","visible":true,"appearance_frame":5,"payload":{"b":1,"a":-0.0}},
            {"layer_id":"a","label_id":"y","visible":false},
            {"layer_id":"a","label_id":"z","visible":true,"appearance_frame":null,"disappearance_frame":5}]})"),
                     5)
            .value();
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].alpha, 1.0);
    EXPECT_EQ(labels[1].alpha, 0.0);
    EXPECT_EQ(labels[2].alpha, 0.0);
    const Json entries = label_entries(labels);
    EXPECT_EQ(canonical_json_string(entries).value(),
              R"([{"alpha":1.0,"appearance_frame":5,"disappearance_frame":null,"label_id":"x","layer_id":"a",)"
              R"("payload":{"a":0.0,"b":1},"visible":true},)"
              R"({"alpha":0.0,"appearance_frame":null,"disappearance_frame":null,"label_id":"y","layer_id":"a",)"
              R"("payload":null,"visible":false},)"
              R"({"alpha":0.0,"appearance_frame":null,"disappearance_frame":5,"label_id":"z","layer_id":"a",)"
              R"("payload":null,"visible":true}])");
}

TEST(FrozenLabels, SortedByLayerThenLabelBytes) {
    const auto labels = parse_labels(parsed(R"({"labels":[
        {"layer_id":"b","label_id":"x","visible":true},{"layer_id":"a","label_id":"z","visible":true},
        {"layer_id":"ab","label_id":"a","visible":true},{"layer_id":"a","label_id":"y","visible":true},
        {"layer_id":"B","label_id":"q","visible":true}]})"),
                                     0)
                            .value();
    std::vector<std::pair<std::string, std::string>> order;
    for (const FrozenLabel& label : labels) order.emplace_back(label.layer_id, label.label_id);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"B", "q"}, {"a", "y"}, {"a", "z"}, {"ab", "a"}, {"b", "x"}};
    EXPECT_EQ(order, expected);
}

TEST(FrozenLabels, Refusals) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"labels":null})", "scene.labels must be an array"},
        {R"({"labels":{}})", "scene.labels must be an array"},
        {R"({"labels":[1]})", "scene.labels[0] must be an object"},
        {R"({"labels":[{"label_id":"x","visible":true}]})", "compiled frame missing field 'layer_id'"},
        {R"({"labels":[{"layer_id":1,"label_id":"x","visible":true}]})", "scene.labels[0].layer_id must be a string"},
        {R"({"labels":[{"layer_id":"a","visible":true}]})", "compiled frame missing field 'label_id'"},
        {R"({"labels":[{"layer_id":"a","label_id":2,"visible":true}]})", "scene.labels[0].label_id must be a string"},
        {R"({"labels":[{"layer_id":"a","label_id":"x"}]})", "compiled frame missing field 'visible'"},
        {R"({"labels":[{"layer_id":"a","label_id":"x","visible":1}]})", "scene.labels[0].visible must be a bool"},
        {R"({"labels":[{"layer_id":"a","label_id":"x","visible":true},{"layer_id":"a","label_id":"y","visible":true,"appearance_frame":-1}]})",
         "scene.labels[1].appearance_frame must be null or integer"},
        {R"({"labels":[{"layer_id":"a","label_id":"x","visible":true,"appearance_frame":1.5}]})",
         "scene.labels[0].appearance_frame must be null or integer"},
        {R"({"labels":[{"layer_id":"a","label_id":"x","visible":true,"appearance_frame":"3"}]})",
         "scene.labels[0].appearance_frame must be null or integer"},
        {R"({"labels":[{"layer_id":"a","label_id":"x","visible":true,"disappearance_frame":2.0}]})",
         "scene.labels[0].disappearance_frame must be null or integer"},
        {R"({"labels":[{"layer_id":"a","label_id":"x","visible":true,"appearance_frame":5,"disappearance_frame":5}]})",
         "scene.labels[0] appearance_frame 5 >= disappearance_frame 5"},
        {R"({"labels":[{"layer_id":"a","label_id":"x","visible":true},{"layer_id":"b","label_id":"x","visible":true},{"layer_id":"a","label_id":"x","visible":false}]})",
         "scene.labels contains duplicate (layer_id, label_id) entries"},
        {R"({"label_fade_frames":0,"labels":[1]})", "scene.label_fade_frames must be null or an integer >= 1"},
    };
    for (const auto& [scene, message] : cases) EXPECT_EQ(labels_error(scene), message) << scene;
}

TEST(ClipmapLevels, MorphFactorPerRing) {
    const auto far = morphs(R"({"ring_count":4,"morph_range":0.25,"terrain_span":1000,"camera_distance":900})");
    EXPECT_EQ(far, (std::vector<double>{0.6, 1.0, 1.0, 1.0}));
    const auto near = morphs(R"({"ring_count":6,"morph_range":0.25,"terrain_span":1000,"camera_distance":100})");
    EXPECT_EQ(near, (std::vector<double>{0.0, 0.0, 0.0, 0.2, 1.0, 1.0}));
    const auto none = morphs(R"({"ring_count":3,"morph_range":0,"terrain_span":1000,"camera_distance":5000})");
    EXPECT_EQ(none, (std::vector<double>{0.0, 0.0, 0.0}));
}

TEST(ClipmapLevels, EntriesNameTheirRing) {
    const Json levels =
        clipmap_levels(parsed(R"({"clipmap":{"ring_count":31,"morph_range":1,"terrain_span":1,"camera_distance":0}})"))
            .value();
    ASSERT_EQ(levels.size(), 31u);
    EXPECT_EQ(canonical_json_string(levels[30]).value(), R"({"lod":30,"morph":0.0,"tile_id":"clipmap:ring:30"})");
    EXPECT_TRUE(clipmap_levels(parsed(R"({"clipmap":null})")).value().empty());
    EXPECT_TRUE(clipmap_levels(parsed("{}")).value().empty());
}

TEST(ClipmapLevels, Refusals) {
    const std::pair<const char*, const char*> cases[] = {
        {"[]", "scene.clipmap must be an object or null"},
        {R"({"morph_range":0,"terrain_span":1,"camera_distance":0})", "compiled frame missing field 'ring_count'"},
        {R"({"ring_count":2.0,"morph_range":0,"terrain_span":1,"camera_distance":0})",
         "compiled frame field 'clipmap.ring_count' must be a non-negative integer"},
        {R"({"ring_count":0,"morph_range":0,"terrain_span":1,"camera_distance":0})",
         "clipmap.ring_count must be in [1, 31], got 0"},
        {R"({"ring_count":32,"morph_range":0,"terrain_span":1,"camera_distance":0})",
         "clipmap.ring_count must be in [1, 31], got 32"},
        {R"({"ring_count":1,"terrain_span":1,"camera_distance":0})", "compiled frame missing field 'morph_range'"},
        {R"({"ring_count":1,"morph_range":"x","terrain_span":1,"camera_distance":0})",
         "compiled frame field 'clipmap.morph_range' must be a number"},
        {R"({"ring_count":1,"morph_range":1.5,"terrain_span":1,"camera_distance":0})",
         "clipmap.morph_range must be in [0, 1], got 1.5"},
        {R"({"ring_count":1,"morph_range":2,"terrain_span":1,"camera_distance":0})",
         "clipmap.morph_range must be in [0, 1], got 2"},
        {R"({"ring_count":1,"morph_range":-0.25,"terrain_span":1,"camera_distance":0})",
         "clipmap.morph_range must be in [0, 1], got -0.25"},
        {R"({"ring_count":1,"morph_range":0,"terrain_span":0,"camera_distance":0})",
         "clipmap.terrain_span must be positive"},
        {R"({"ring_count":1,"morph_range":0,"camera_distance":0})", "compiled frame missing field 'terrain_span'"},
        {R"({"ring_count":1,"morph_range":0,"terrain_span":1,"camera_distance":-1})",
         "clipmap.camera_distance must be non-negative"},
        {R"({"ring_count":1,"morph_range":0,"terrain_span":1,"camera_distance":null})",
         "compiled frame field 'clipmap.camera_distance' must be a number"},
    };
    for (const auto& [clipmap, message] : cases) EXPECT_EQ(clipmap_error(clipmap), message) << clipmap;
}

}  // namespace
}  // namespace qv::terrain::frame_compiler
