/*
 * Follows one scatter batch from JSON text through its wire record to the viewer's batch record.
 * The local helper mapped runs both steps, and failure_of is used where decoding alone is of
 * interest. Decoding settles form and kinds; the mapping fills defaults, builds the level meshes
 * and checks wind settings when wind is enabled. The array form has a stricter rule than the
 * object form: it must reach the last position, even if only with null.
 */
#include "viewer/ipc_records/scatter_records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "decode_text.hpp"

namespace qv::viewer::ipc_records {
namespace {

using testing::decode_text;
using testing::failure_of;

// The viewer record of a batch given as JSON text, at position `index`.
Decoded<commands::ViewerTerrainScatterBatchConfig> mapped(std::string_view text, std::size_t index = 0) {
    auto batch = decode_text<IpcTerrainScatterBatch>(text);
    // Marks a decoding fault, so that it cannot be mistaken for an error of the mapping, which
    // starts with the batch's position.
    if (!batch) return unexpected("decoding: " + batch.error());
    // The index is not part of the JSON; it serves to name the batch in an error.
    return translate::terrain::map_terrain_scatter_batch(index, *batch);
}

// Gives the error text, or "<mapped>" on success, so that one EXPECT_EQ can state either outcome.
std::string mapping_failure(std::string_view text, std::size_t index) {
    auto out = mapped(text, index);
    return out.ok() ? std::string("<mapped>") : out.error();
}

TEST(ScatterRecords, EmptyBatchTakesEveryDefault) {
    auto out = mapped("{}");
    ASSERT_TRUE(out.ok()) << out.error();
    // Refers into out, which has to outlive it; the check above makes sure there is a value to
    // refer to.
    const commands::ViewerTerrainScatterBatchConfig& batch = *out;
    EXPECT_FALSE(batch.name);
    EXPECT_EQ(batch.color, (std::array<float, 4>{0.85f, 0.85f, 0.85f, 1.0f}));
    EXPECT_FALSE(batch.max_draw_distance);
    EXPECT_FALSE(batch.terrain_blend.enabled);
    EXPECT_EQ(batch.terrain_blend.bury_depth, 0.75f);
    EXPECT_EQ(batch.terrain_blend.fade_distance, 2.5f);
    EXPECT_FALSE(batch.terrain_contact.enabled);
    EXPECT_EQ(batch.terrain_contact.distance, 3.0f);
    EXPECT_EQ(batch.terrain_contact.strength, 0.35f);
    EXPECT_EQ(batch.terrain_contact.vertical_weight, 0.65f);
    // Compares against a default-constructed settings object instead of listing numbers, so the
    // test follows the wind defaults wherever they change.
    EXPECT_EQ(batch.wind.debug_text(), qv::terrain::scatter::ScatterWindSettingsNative{}.debug_text());
    EXPECT_FALSE(batch.hlod_config);
    EXPECT_TRUE(batch.transforms.empty());
    EXPECT_TRUE(batch.levels.empty());

    // Null optional members are not given.
    auto nulls = mapped(R"({"name": null, "color": null, "max_draw_distance": null, "terrain_blend": null,
                            "terrain_contact": null, "wind": null, "hlod": null})");
    // Transforms and levels are left out of the nulls above because those two refuse null; they
    // are empty when absent.
    ASSERT_TRUE(nulls.ok()) << nulls.error();
    EXPECT_FALSE(nulls->name);
    EXPECT_FALSE(nulls->hlod_config);
    EXPECT_EQ(nulls->color[0], 0.85f);
}

TEST(ScatterRecords, ArrayFormMustReachTheHlodPosition) {
    // The length named is the position that could not be filled, not the number of elements sent.
    // Positions 0 to 7 have a fallback and position 8, hlod, has none in array form, so arrays of
    // 0, 3 and 8 elements all report 8.
    const std::string short_text = "invalid length 8, expected struct IpcTerrainScatterBatch with 9 elements";
    EXPECT_EQ(failure_of<IpcTerrainScatterBatch>("[]"), short_text);
    EXPECT_EQ(failure_of<IpcTerrainScatterBatch>(R"(["a", null, 10])"), short_text);
    EXPECT_EQ(failure_of<IpcTerrainScatterBatch>(R"([null, null, null, null, null, [], [], null])"), short_text);
    EXPECT_EQ(failure_of<IpcTerrainScatterBatch>(R"([null, null, null, null, null, [], [], null, null, null])"),
              "invalid length 10, expected 9 elements in sequence");

    // A null in the ninth place satisfies the length rule and leaves hlod not given. Positions 5
    // and 6, transforms and levels, have to be written as [] because null is not a sequence.
    auto nine = decode_text<IpcTerrainScatterBatch>(R"(["trees", [1, 0, 0, 1], 500, null, null, [], [], null, null])");
    ASSERT_TRUE(nine.ok()) << nine.error();
    EXPECT_EQ(nine->name, "trees");
    EXPECT_EQ(nine->max_draw_distance, 500.0f);
    EXPECT_FALSE(nine->hlod);

    // The ninth element is itself read by position: distance, cluster radius, simplify ratio.
    auto with_hlod = mapped(R"([null, null, null, null, null, [], [], null, [100, 20, 0.5]])");
    ASSERT_TRUE(with_hlod.ok()) << with_hlod.error();
    ASSERT_TRUE(with_hlod->hlod_config);
    EXPECT_EQ(with_hlod->hlod_config->hlod_distance, 100.0f);
    EXPECT_EQ(with_hlod->hlod_config->cluster_radius, 20.0f);
    EXPECT_EQ(with_hlod->hlod_config->simplify_ratio, 0.5f);
}

TEST(ScatterRecords, MemberFormsAndKinds) {
    struct Case {
        const char* text;
        const char* failure;
    };
    // The hlod rows show that a batch may omit the whole record, but once it is given its three
    // members are required. In the matrix row 15 numbers are one short of 16. Faults deep inside a
    // level or a settings record come back with the inner message alone, without a path to where
    // they occurred.
    const Case cases[] = {
        {R"({"hlod": {}})", "missing field `hlod_distance`"},
        {R"({"hlod": {"hlod_distance": 1, "simplify_ratio": 0.5}})", "missing field `cluster_radius`"},
        {R"({"hlod": [100, 20]})", "invalid length 2, expected struct IpcHlodConfig with 3 elements"},
        {R"({"hlod": [100, 20, 0.5, 1]})", "invalid length 4, expected 3 elements in sequence"},
        {R"({"transforms": [[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0]]})", "invalid length 15, expected an array of length 16"},
        {R"({"color": [1, 1, 1]})", "invalid length 3, expected an array of length 4"},
        {R"({"levels": [{"positions": [[0, 1]]}]})", "invalid length 2, expected an array of length 3"},
        {R"({"transforms": null})", "invalid type: null, expected a sequence"},
        {R"({"levels": null})", "invalid type: null, expected a sequence"},
        {R"({"wind": {"speed": null}})", "invalid type: null, expected f32"},
        {R"({"wind": {"enabled": 1}})", "invalid type: integer `1`, expected a boolean"},
        {R"({"levels": [{"indices": [0, 2.0]}]})", "invalid type: floating point `2.0`, expected u32"},
        {R"({"levels": [{"indices": [-1]}]})", "invalid value: integer `-1`, expected u32"},
        {R"({"name": "a", "name": "b"})", "duplicate field `name`"},
        {R"({"levels": [{}, {"max_distance": 1, "max_distance": 2}]})", "duplicate field `max_distance`"},
        {R"({"terrain_contact": {"enabled": true, "enabled": true}})", "duplicate field `enabled`"},
        {"7", "invalid type: integer `7`, expected struct IpcTerrainScatterBatch"},
    };
    // The JSON text is the failure message, since the rows carry no name.
    for (const Case& c : cases) EXPECT_EQ(failure_of<IpcTerrainScatterBatch>(c.text), c.failure) << c.text;
}

TEST(ScatterRecords, SettingsRecordsFillTheirDefaults) {
    // One element turns contact on, and the three positions after it take the defaults; unlike the
    // batch, this record may be cut short in array form.
    auto contact = mapped(R"({"terrain_contact": [true]})");
    ASSERT_TRUE(contact.ok()) << contact.error();
    EXPECT_TRUE(contact->terrain_contact.enabled);
    EXPECT_EQ(contact->terrain_contact.distance, 3.0f);
    EXPECT_EQ(contact->terrain_contact.strength, 0.35f);
    EXPECT_EQ(contact->terrain_contact.vertical_weight, 0.65f);

    // A null flag counts as not given, so enabled becomes false. The members of wind are stricter,
    // and a null speed there is a type fault.
    auto blend = mapped(R"({"terrain_blend": {"enabled": null}})");
    ASSERT_TRUE(blend.ok()) << blend.error();
    EXPECT_FALSE(blend->terrain_blend.enabled);
    EXPECT_EQ(blend->terrain_blend.bury_depth, 0.75f);
    EXPECT_EQ(blend->terrain_blend.fade_distance, 2.5f);

    auto wind = mapped(R"({"wind": {}})");
    ASSERT_TRUE(wind.ok()) << wind.error();
    EXPECT_EQ(wind->wind.debug_text(), qv::terrain::scatter::ScatterWindSettingsNative{}.debug_text());

    // All eleven positions are given with differing values. Reading a few spread along the array
    // shows that no position has slipped: bend_extent is the seventh element, 0.8, and fade_end
    // the last, 50.
    auto given = mapped(R"({"wind": [true, 90, 2, 0.5, 0.25, 0.1, 0.8, 0.3, 0.4, 10, 50]})");
    ASSERT_TRUE(given.ok()) << given.error();
    EXPECT_TRUE(given->wind.enabled);
    EXPECT_EQ(given->wind.direction_deg, 90.0f);
    EXPECT_EQ(given->wind.speed, 2.0f);
    EXPECT_EQ(given->wind.bend_extent, 0.8f);
    EXPECT_EQ(given->wind.fade_end, 50.0f);
}

TEST(ScatterRecords, LevelsAndTransformsAreCopied) {
    // The second level is an empty array, which is a valid record with no members given. It is
    // kept as an empty level and not dropped, so the positions of the levels stay as sent.
    auto out = mapped(R"({"transforms": [[1,0,0,5, 0,1,0,6, 0,0,1,7, 0,0,0,1]],
                          "levels": [{"positions": [[0,0,0],[1,0,0],[0,1,0]], "normals": [[0,0,1]],
                                      "indices": [0,1,2], "max_distance": 50}, []]})");
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_EQ(out->transforms.size(), 1u);
    // The sixteen numbers keep their order. Indices 3 and 11 are the fourth entries of the first
    // and third groups of four, which hold 5 and 7.
    EXPECT_EQ(out->transforms[0][3], 5.0f);
    EXPECT_EQ(out->transforms[0][11], 7.0f);
    ASSERT_EQ(out->levels.size(), 2u);
    EXPECT_EQ(out->levels[0].mesh.positions.size(), 3u);
    EXPECT_EQ(out->levels[0].mesh.normals.size(), 1u);
    EXPECT_EQ(out->levels[0].mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    // No uvs or tangents were sent, and the mesh keeps those lists empty.
    EXPECT_TRUE(out->levels[0].mesh.uvs.empty());
    EXPECT_TRUE(out->levels[0].mesh.tangents.empty());
    EXPECT_EQ(out->levels[0].max_distance, 50.0f);
    EXPECT_TRUE(out->levels[1].mesh.positions.empty());
    EXPECT_FALSE(out->levels[1].max_distance);
}

TEST(ScatterRecords, OnlyAnEnabledWindIsChecked) {
    // The index passed in, 1, is the number that appears in the message.
    EXPECT_EQ(mapping_failure(R"({"wind": {"enabled": true, "speed": -1}})", 1),
              "scatter batch 1: wind speed must be >= 0");
    EXPECT_EQ(mapping_failure(R"({"wind": {"enabled": true, "rigidity": 2}})", 0),
              "scatter batch 0: wind rigidity must be in [0, 1]");
    // The same negative speed passes when wind is off, so stale values in a disabled block do not
    // reject the batch.
    EXPECT_EQ(mapping_failure(R"({"wind": {"enabled": false, "speed": -1}})", 1), "<mapped>");
    // Other values are carried as sent; the viewer's batch build judges them.
    EXPECT_EQ(mapping_failure(R"({"max_draw_distance": -5, "terrain_blend": {"fade_distance": 0}})", 0), "<mapped>");
}

TEST(ScatterRecords, DiagnosticTextListsMembersInOrder) {
    auto batch = decode_text<IpcTerrainScatterBatch>(R"({"name": "g", "hlod": [1, 2, 0.5]})");
    ASSERT_TRUE(batch.ok()) << batch.error();
    // Empty sequences print as [], whereas optional members that were not given print as None. The
    // nested record prints inside Some with its own type name.
    EXPECT_EQ(diagnostic_text(*batch),
              "IpcTerrainScatterBatch { name: Some(\"g\"), color: None, max_draw_distance: None, terrain_blend: None, "
              "terrain_contact: None, transforms: [], levels: [], wind: None, hlod: Some(IpcHlodConfig { "
              "hlod_distance: 1.0, cluster_radius: 2.0, simplify_ratio: 0.5 }) }");
}

}  // namespace
}  // namespace qv::viewer::ipc_records
