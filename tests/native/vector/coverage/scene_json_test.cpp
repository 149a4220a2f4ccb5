/*
 * Checks the way a coverage scene travels from JSON text to decoded records and back to one
 * canonical text. decode_coverage_scene settles syntax, types, member names and element counts,
 * and returns either a scene or an Upload error that carries line and column. Values that fit the
 * types but break the scene rules pass this step and are left to ingest_coverage_scene, which
 * takes the decoded scene. Records may be written as objects or as arrays in a fixed member order,
 * and canonical_coverage_scene_json gives the same text for both.
 */
#include "vector/coverage/scene_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "coverage_fixtures.hpp"

namespace qv::vector::coverage {
namespace {

using testing::one_layer_scene;

// Holds the four members a layer can't do without; polygons, polylines and polygon_grid are left
// to their defaults. The text is 122 characters long, and a case below counts on that: with " {}"
// appended, the stray brace stands at column 124.
constexpr const char* kSmallest =
    R"({"width": 1, "height": 1, "layers": [{"name": "a", "quality": "analytic", "fill_rule": "nonzero", "color": [1, 0, 0, 1]}]})";

// Runs both steps on the same text, since a scene that decodes may still be refused by the ingest.
TEST(CoverageSceneJson, TheSmallestSceneDecodesWithDefaultsAndPassesTheValueRules) {
    auto scene = decode_coverage_scene(kSmallest);
    ASSERT_TRUE(scene.ok()) << scene.error().display();
    EXPECT_EQ(scene->width, 1u);
    EXPECT_EQ(scene->height, 1u);
    ASSERT_EQ(scene->layers.size(), 1u);
    const CoverageLayerInput& layer = scene->layers[0];
    EXPECT_EQ(layer.name, "a");
    EXPECT_EQ(layer.color, (std::array<float, 4>{1, 0, 0, 1}));
    // An absent list decodes as empty and an absent grid as no value, so later code needs no
    // separate case for missing members.
    EXPECT_TRUE(layer.polygons.empty());
    EXPECT_TRUE(layer.polylines.empty());
    EXPECT_FALSE(layer.polygon_grid.has_value());
    auto geometry = ingest_coverage_scene(*scene);
    ASSERT_TRUE(geometry.ok()) << geometry.error().display();
    // A layer without geometry adds no primitives but keeps its entry in the layer list, so the
    // ingested layers still match the input layers by index.
    EXPECT_TRUE(geometry->primitives.empty());
    ASSERT_EQ(geometry->layers.size(), 1u);
    EXPECT_EQ(geometry->layers[0].fill_rule, kFillNonzero);
}

// Compares whole messages, so the wording, the order of the expected names and the position are
// all fixed. The column is that of the last character read when the fault is found: in {"width":
// 2.0 the number fills columns 11 to 13, hence column 13, while a missing member shows only at the
// closing brace.
TEST(CoverageSceneJson, DecodingFaultsAreUploadErrorsWithThePlace) {
    struct Case {
        // Owns its text, because some cases are put together at run time by one_layer_scene or by
        // appending to kSmallest.
        std::string text;
        const char* fault;
    };
    // one_layer_scene puts its argument after 119 characters of fixed text, so the columns can be
    // worked out: in , "polygons": null the null ends at character 18, and 119 + 18 = 137. A
    // change to that fixture's text moves each of these columns. In array form a layer needs more
    // than the four values that are enough as members: the same four give "invalid length 4".
    const Case cases[] = {
        {R"({"width": 2.0, "height": 1, "layers": []})",
         "invalid type: floating point `2.0`, expected u32 at line 1 column 13"},
        {R"({"width": -3, "height": 1, "layers": []})", "invalid value: integer `-3`, expected u32 at line 1 column 12"},
        {R"({"layers": []})", "missing field `width` at line 1 column 14"},
        {R"({"width": 1, "height": 1, "width": 1, "layers": []})", "duplicate field `width` at line 1 column 33"},
        {R"({"width": 1, "height": 1, "layers": null})", "invalid type: null, expected a sequence at line 1 column 40"},
        {one_layer_scene(R"(, "polygons": null)"), "invalid type: null, expected a sequence at line 1 column 137"},
        {one_layer_scene(R"(, "opacity": 0.5)"),
         "unknown field `opacity`, expected one of `name`, `quality`, `fill_rule`, `color`, `polygons`, `polylines`, "
         "`polygon_grid` at line 1 column 130"},
        {one_layer_scene(R"(, "polygons": [{"exterior": [], "fill": 1}])"),
         "unknown field `fill`, expected `exterior` or `holes` at line 1 column 157"},
        {one_layer_scene(R"(, "polylines": [{"path": [], "width": 1, "cap": "round", "join": "round", "miter": 1}])"),
         "unknown field `miter`, expected one of `path`, `width`, `cap`, `join` at line 1 column 200"},
        {one_layer_scene(R"(, "polygon_grid": {"columns": 1, "rows": 1, "origin": [0, 0], "cell_size": [1, 1], "gap": 0})"),
         "unknown field `gap`, expected one of `columns`, `rows`, `origin`, `cell_size` at line 1 column 207"},
        {R"({"width": 1, "height": 1, "layers": [{"name": "a", "quality": "analytic", "fill_rule": "nonzero", "color": [1, 0, 0]}]})",
         "invalid length 3, expected an array of length 4 at line 1 column 116"},
        {R"({"width": 1, "height": 1, "layers": [{"name": 5, "quality": "analytic", "fill_rule": "nonzero", "color": [1, 0, 0, 1]}]})",
         "invalid type: integer `5`, expected a string at line 1 column 47"},
        {one_layer_scene(R"(, "polygons": [{"exterior": [[0, 0, 1]]}])"),
         "invalid length 3, expected 2 elements in sequence at line 1 column 157"},
        {one_layer_scene(R"(, "polygon_grid": {"columns": 1.5, "rows": 1, "origin": [0, 0], "cell_size": [1, 1]})"),
         "invalid type: floating point `1.5`, expected u32 at line 1 column 152"},
        // Array forms: every record counts the values it read.
        {"[1, 1]", "invalid length 2, expected struct CoverageSceneInput with 3 elements at line 1 column 6"},
        {R"([1, 1, [["a", "analytic", "nonzero", [1, 0, 0, 1]]]])",
         "invalid length 4, expected struct CoverageLayerInput with 7 elements at line 1 column 50"},
        {R"([1, 1, [["a", "analytic", "nonzero", [1, 0, 0, 1], [[]], [], null]]])",
         "invalid length 0, expected struct CoveragePolygonInput with 2 elements at line 1 column 54"},
        {R"([1, 1, [["a", "analytic", "nonzero", [1, 0, 0, 1], [], [[[], 1]], null]]])",
         "invalid length 2, expected struct CoveragePolylineInput with 4 elements at line 1 column 63"},
        {R"([1, 1, [["a", "analytic", "nonzero", [1, 0, 0, 1], [], [], [1, 1, [0, 0]]]]])",
         "invalid length 3, expected struct CoverageGridInput with 4 elements at line 1 column 73"},
        {R"([1, 1, [], 5])", "invalid length 4, expected 3 elements in sequence at line 1 column 13"},
        {"7", "invalid type: integer `7`, expected struct CoverageSceneInput at line 1 column 1"},
        // The reader's own faults: a second value, a trailing comma, the end.
        {std::string(kSmallest) + " {}", "trailing characters at line 1 column 124"},
        {R"({"width": 1, "height": 1, "layers": [],})", "trailing comma at line 1 column 40"},
        {one_layer_scene(R"(, "polygons": [{"exterior": [[0, 0], [1, 0],]}])"), "trailing comma at line 1 column 164"},
        {"  \n\t ", "EOF while parsing a value at line 2 column 3"},
    };
    for (const Case& c : cases) {
        auto scene = decode_coverage_scene(c.text);
        // Must stop the test when a text is accepted, since the lines below read the error, which
        // exists only on failure.
        ASSERT_FALSE(scene.ok()) << c.text;
        EXPECT_EQ(scene.error().kind(), ErrorKind::Upload);
        // The prefix names the source of the fault and comes before the reader's own text; c.text
        // is printed because the cases have no names.
        EXPECT_EQ(scene.error().message(), std::string("vector_coverage_scene_json: ") + c.fault) << c.text;
    }
}

TEST(CoverageSceneJson, ArrayFormsAndNullGridDecode) {
    // The brackets nest as polygon list, polygon record, exterior, point. The polygon record holds
    // one element, so its holes fall back to an empty list, whereas the layer record is written
    // out to its last element, the null grid.
    auto polygon = decode_coverage_scene(
        R"([4, 4, [["a", "analytic", "evenodd", [0, 0, 1, 0.5], [[[[0, 0], [4, 0], [4, 4]]]], [], null]]])");
    ASSERT_TRUE(polygon.ok()) << polygon.error().display();
    const auto& layer = polygon->layers[0];
    ASSERT_EQ(layer.polygons.size(), 1u);
    EXPECT_EQ(layer.polygons[0].exterior, (std::vector<CoveragePoint>{{0, 0}, {4, 0}, {4, 4}}));
    EXPECT_TRUE(layer.polygons[0].holes.empty());
    EXPECT_FALSE(layer.polygon_grid.has_value());
    // Mixes the forms: the layer is an object and its grid an array. 1e39 is finite as a double
    // but above the largest float, about 3.4e38, so narrowing it gives infinity without a decoding
    // error.
    auto grid = decode_coverage_scene(one_layer_scene(R"(, "polygon_grid": [2, 3, [0.5, 1], [1e39, 2]])"));
    ASSERT_TRUE(grid.ok()) << grid.error().display();
    const auto& cells = *grid->layers[0].polygon_grid;
    EXPECT_EQ(cells.columns, 2u);
    EXPECT_EQ(cells.rows, 3u);
    EXPECT_EQ(cells.origin, (std::array<float, 2>{0.5f, 1.0f}));
    EXPECT_TRUE(std::isinf(cells.cell_size[0]));  // decoded; the ingest refuses it
    // Null stands for "no grid" here only; the same null for polygons or layers is a type error in
    // the cases above.
    auto null_grid = decode_coverage_scene(one_layer_scene(R"(, "polygon_grid": null)"));
    ASSERT_TRUE(null_grid.ok());
    EXPECT_FALSE(null_grid->layers[0].polygon_grid.has_value());
}

TEST(CoverageSceneJson, EquivalentTextsShareOneCanonicalText) {
    const std::string spellings[] = {
        R"({"width": 16, "height": 8, "layers": [{"name": "a\u00e9", "quality": "analytic", "fill_rule": "nonzero", "color": [1, 0, 0.5, 1],
            "polygons": [{"exterior": [[0, 0], [4, 0], [4, 4]]}],
            "polylines": [{"path": [[1, 1], [3, 3]], "width": 2, "cap": "round", "join": "round"}]}]})",
        // Member order, white space, number spelling, defaults spelled out.
        "{\"layers\":[{\"polylines\":[{\"join\":\"round\",\"cap\":\"round\",\"width\":2.0,\"path\":[[1e0,1],[3,0.3e1]]}],"
        "\"polygon_grid\":null,\"polygons\":[{\"holes\":[],\"exterior\":[[0,0],[4.0,-0],[4,4]]}],\"color\":[1,0,0.50,1.0],"
        "\"fill_rule\":\"nonzero\",\"quality\":\"analytic\",\"name\":\"a\xc3\xa9\"}],\r\n\t\"height\":8,\"width\":16}",
        // Array forms.
        R"([16, 8, [["aé", "analytic", "nonzero", [1, 0, 0.5, 1], [[[[0, 0], [4, 0], [4, 4]]]],
            [[[[1, 1], [3, 3]], 2, "round", "round"]], null]]])",
    };
    std::vector<std::string> canonical;
    for (const auto& text : spellings) {
        auto scene = decode_coverage_scene(text);
        ASSERT_TRUE(scene.ok()) << scene.error().display();
        // The index in canonical equals the index in spellings; a failed decode ends the test
        // before the comparisons below could read a missing entry.
        canonical.push_back(canonical_coverage_scene_json(*scene));
    }
    EXPECT_EQ(canonical[0], canonical[1]);
    EXPECT_EQ(canonical[0], canonical[2]);
    // Compact, in the fixed member order, with every default written out;
    // the canonical text decodes to the same canonical text.
    const std::string head =
        R"({"width":16,"height":8,"layers":[{"name":"aé","quality":"analytic","fill_rule":"nonzero","color")";
    // The compared head stops right after the color key, so it fixes member order and spacing but
    // not how numbers are spelled.
    EXPECT_EQ(canonical[0].substr(0, head.size()), head);
    // The first spelling names neither holes nor polygon_grid, so finding them here shows that the
    // writer adds them.
    EXPECT_NE(canonical[0].find(R"("holes":[])"), std::string::npos);
    EXPECT_NE(canonical[0].find(R"("polygon_grid":null)"), std::string::npos);
    auto again = decode_coverage_scene(canonical[0]);
    ASSERT_TRUE(again.ok()) << again.error().display();
    EXPECT_EQ(canonical_coverage_scene_json(*again), canonical[0]);
    // A different value is a different text (0.1 and 0.10000001 are two floats).
    auto other = decode_coverage_scene(one_layer_scene(R"(, "polygons": [{"exterior": [[0, 0], [4, 0], [4, 0.1]]}])"));
    // The two values are neighbouring floats, about 7.5e-9 apart. A writer that rounded to seven
    // significant digits would print 0.1 for both and let two different scenes share one text.
    auto near = decode_coverage_scene(one_layer_scene(R"(, "polygons": [{"exterior": [[0, 0], [4, 0], [4, 0.10000001]]}])"));
    ASSERT_TRUE(other.ok() && near.ok());
    EXPECT_NE(canonical_coverage_scene_json(*other), canonical_coverage_scene_json(*near));
}

}  // namespace
}  // namespace qv::vector::coverage
