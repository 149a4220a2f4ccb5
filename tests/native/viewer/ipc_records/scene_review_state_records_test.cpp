/*
 * Runs JSON text through two stages, decoding into IpcSceneReviewState and then
 * map_scene_review_state, and pins the results and exact error texts of both. Wrong types, missing
 * ids, bad array lengths and repeated keys stop a request at decoding. Negative wind speeds, empty
 * or duplicate ids and dangling references are found by the mapping, which needs a state that has
 * decoded. The order of checks inside the mapping is tested too, because a request with several
 * faults reports just one of them.
 */
#include "viewer/ipc_records/scene_review_state_records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "decode_text.hpp"

namespace qv::viewer::ipc_records {
namespace {

using testing::decode_text;
using testing::failure_of;

// Decoding then mapping: the request's error text, or "<mapped>".
std::string outcome(std::string_view text) {
    auto state = decode_text<IpcSceneReviewState>(text);
    // The prefix marks a first-stage fault, so a table entry that stops decoding cannot pass by
    // matching a mapping error.
    if (!state) return "decoding: " + state.error();
    auto mapped = translate::scene_review::map_scene_review_state(*state);
    return mapped.ok() ? std::string("<mapped>") : mapped.error();
}

// No keys, no elements and explicit nulls end in the same empty state. Null is accepted for
// active_variant_id and preset, which are optional values, but not for base_state or
// review_layers, as the cases in DecodingFailures show.
TEST(SceneReviewStateRecords, EmptyStatesPass) {
    for (const char* text : {"{}", "[]", R"({"active_variant_id": null, "base_state": {"preset": null}})"}) {
        auto state = decode_text<IpcSceneReviewState>(text);
        // ASSERT leaves the test here on failure, so the dereference below is not reached without
        // a decoded state.
        ASSERT_TRUE(state.ok()) << state.error();
        auto mapped = translate::scene_review::map_scene_review_state(*state);
        ASSERT_TRUE(mapped.ok()) << mapped.error();
        EXPECT_FALSE(mapped->base_state.preset);
        EXPECT_TRUE(mapped->base_state.raster_overlays.empty());
        EXPECT_TRUE(mapped->base_state.scatter_batches.empty());
        EXPECT_TRUE(mapped->review_layers.empty());
        EXPECT_TRUE(mapped->variants.empty());
        EXPECT_FALSE(mapped->active_variant_id);
    }
}

TEST(SceneReviewStateRecords, DecodingFailures) {
    struct Case {
        const char* text;
        const char* failure;
    };
    // Records may come as objects or as arrays read by position. The number in a short-array error
    // is the position of the first element that has no fallback, not the length received: an empty
    // review layer reports 0 because id comes first, while an empty scatter batch reports 8
    // because its first eight elements may be absent and the ninth may not. In object form an
    // empty scatter batch is accepted, as MembersAreCarriedThrough shows.
    const Case cases[] = {
        {"null", "invalid type: null, expected struct IpcSceneReviewState"},
        {"[{}, [], [], null, 1]", "invalid length 5, expected 4 elements in sequence"},
        {R"({"base_state": null})", "invalid type: null, expected struct IpcSceneBaseState"},
        {R"({"review_layers": null})", "invalid type: null, expected a sequence"},
        {R"({"review_layers": [{}]})", "missing field `id`"},
        {R"({"review_layers": [[]]})", "invalid length 0, expected struct IpcReviewLayer with 7 elements"},
        {R"({"variants": [{"name": "x"}]})", "missing field `id`"},
        {R"({"variants": [[]]})", "invalid length 0, expected struct IpcSceneVariant with 5 elements"},
        {R"({"base_state": {"labels": [3]}})", "invalid type: integer `3`, expected a map"},
        {R"({"base_state": {"preset": 5}})", "invalid type: integer `5`, expected a map"},
        {R"({"review_layers": [{"id": "a", "raster_overlays": [{"name": "n"}]}]})", "missing field `path`"},
        {R"({"review_layers": [{"id": "a", "scatter_batches": [[]]}]})",
         "invalid length 8, expected struct IpcTerrainScatterBatch with 9 elements"},
        {R"({"variants": [{"id": "v", "id": "w"}]})", "duplicate field `id`"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure_of<IpcSceneReviewState>(c.text), c.failure) << c.text;
}

// An array form may stop once its required elements are given. Here the one element lands on id,
// and the later positions become empty optionals or empty lists.
TEST(SceneReviewStateRecords, ShortArrayFormsFillTheRest) {
    auto state = decode_text<IpcSceneReviewState>(R"({"review_layers": [["roads"]], "variants": [["day"]]})");
    ASSERT_TRUE(state.ok()) << state.error();
    auto mapped = translate::scene_review::map_scene_review_state(*state);
    ASSERT_TRUE(mapped.ok()) << mapped.error();
    ASSERT_EQ(mapped->review_layers.size(), 1u);
    const commands::ViewerReviewLayerConfig& layer = mapped->review_layers[0];
    EXPECT_EQ(layer.id, "roads");
    EXPECT_FALSE(layer.name);
    EXPECT_FALSE(layer.description);
    EXPECT_TRUE(layer.raster_overlays.empty() && layer.vector_overlays.empty() && layer.labels.empty() &&
                layer.scatter_batches.empty());
    ASSERT_EQ(mapped->variants.size(), 1u);
    EXPECT_EQ(mapped->variants[0].id, "day");
    EXPECT_FALSE(mapped->variants[0].preset);
    EXPECT_TRUE(mapped->variants[0].active_layer_ids.empty());
}

// Presets and labels are carried as JSON text instead of being decoded into fields, so the checks
// on them compare strings.
TEST(SceneReviewStateRecords, MembersAreCarriedThrough) {
    auto state = decode_text<IpcSceneReviewState>(R"({
        "base_state": {"preset": {"camera": {"fov": 45.0, "far": 2}, "b": "x\n"},
                       "labels": [{"kind": "point", "text": "A"}, {}],
                       "raster_overlays": [["img", "a.png", null, 0.5]],
                       "scatter_batches": [{"name": "trees"}]},
        "review_layers": [{"id": "roads", "name": "Roads", "vector_overlays": [{"name": "r"}],
                           "scatter_batches": [{}, {"wind": {"speed": 2}}]}],
        "variants": [{"id": "v", "description": "d", "active_layer_ids": ["roads", "roads"], "preset": {}}],
        "active_variant_id": "v"})");
    ASSERT_TRUE(state.ok()) << state.error();
    auto mapped = translate::scene_review::map_scene_review_state(*state);
    ASSERT_TRUE(mapped.ok()) << mapped.error();
    const commands::ViewerSceneBaseStateConfig& base = mapped->base_state;
    ASSERT_TRUE(base.preset);
    // The text is written compactly again, with keys in the order sent and not sorted. 45.0 keeps
    // its fraction, 2 stays an integer, and the newline in the string is escaped once more.
    EXPECT_EQ(base.preset->text, R"({"camera":{"fov":45.0,"far":2},"b":"x\n"})");
    ASSERT_EQ(base.labels.size(), 2u);
    EXPECT_EQ(base.labels[0].text, R"({"kind":"point","text":"A"})");
    EXPECT_EQ(base.labels[1].text, "{}");  // refused only when the state is applied
    ASSERT_EQ(base.raster_overlays.size(), 1u);
    // This overlay came as an array, so 0.5 reaches opacity by being the fourth element; the null
    // before it holds the third position.
    EXPECT_EQ(base.raster_overlays[0].opacity, 0.5f);
    ASSERT_EQ(base.scatter_batches.size(), 1u);
    EXPECT_EQ(base.scatter_batches[0].name, "trees");
    const commands::ViewerReviewLayerConfig& layer = mapped->review_layers.at(0);
    EXPECT_EQ(layer.name, "Roads");
    // The request gave this overlay just a name, so the primitive is the default.
    EXPECT_EQ(layer.vector_overlays.at(0).primitive, "triangles");
    EXPECT_EQ(layer.scatter_batches.size(), 2u);
    // The whole number 2 is accepted for a float member. The empty batch before it still takes
    // index 0.
    EXPECT_EQ(layer.scatter_batches[1].wind.speed, 2.0f);
    const commands::ViewerSceneVariantConfig& variant = mapped->variants.at(0);
    EXPECT_EQ(variant.description, "d");
    // A repeated reference to a layer is kept as sent, whereas two layers sharing an id are
    // refused.
    EXPECT_EQ(variant.active_layer_ids, (std::vector<std::string>{"roads", "roads"}));
    ASSERT_TRUE(variant.preset);
    // An empty object is a preset that is present; null or an absent key gives none.
    EXPECT_EQ(variant.preset->text, "{}");
    EXPECT_EQ(mapped->active_variant_id, "v");
}

// Scatter batches are translated before ids are checked. The first case has both a bad wind and an
// empty layer id, and the second both a bad wind and a repeated layer id; each reports the wind.
// Indices in the messages count from zero.
TEST(SceneReviewStateRecords, TranslationThenValidationOrder) {
    // The speed is refused because wind is enabled. The last case sends the same -1 with enabled
    // false and maps.
    const char* bad_wind = R"({"wind": {"enabled": true, "speed": -1}})";
    struct Case {
        // Owned strings are needed because two of the texts are joined around bad_wind at run
        // time; a pointer into such a temporary would dangle.
        std::string text;
        std::string failure;
    };
    // Layer ids are checked before variant ids, so the case with both repeated names the layer. An
    // empty active_variant_id counts as given and is looked up, and the lookup respects letter
    // case: V does not find v.
    const Case cases[] = {
        {R"({"base_state": {"scatter_batches": [)" + std::string(bad_wind) + R"(]}, "review_layers": [{"id": ""}]})",
         "base_state: scatter batch 0: wind speed must be >= 0"},
        {R"({"review_layers": [{"id": "a"}, {"id": "a", "scatter_batches": [{}, )" + std::string(bad_wind) + "]}]}",
         "review layer 1: scatter batch 1: wind speed must be >= 0"},
        {R"({"review_layers": [{"id": "roads"}, {"id": "roads"}], "variants": [{"id": "v"}, {"id": "v"}]})",
         "Duplicate review layer ID: roads"},
        {R"({"review_layers": [{"id": ""}]})", "review layer id must be non-empty"},
        {R"({"variants": [{"id": ""}]})", "scene variant id must be non-empty"},
        {R"({"variants": [{"id": "v"}, {"id": "v"}]})", "Duplicate scene variant ID: v"},
        {R"({"variants": [{"id": "v", "active_layer_ids": ["x"]}]})",
         "Variant 'v' references unknown review layer ID 'x'"},
        {R"({"active_variant_id": ""})", "active_variant_id '' does not match any variant"},
        {R"({"variants": [{"id": "v"}], "active_variant_id": "V"})", "active_variant_id 'V' does not match any variant"},
        {R"({"review_layers": [{"id": "a", "scatter_batches": [{"wind": {"enabled": false, "speed": -1}}]}]})",
         "<mapped>"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.failure) << c.text;
}

}  // namespace
}  // namespace qv::viewer::ipc_records
