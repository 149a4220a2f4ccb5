/*
 * Feeds JSON request text through decoding and translation, then compares the outcome with an
 * expected string. translate_text joins the two stages and marks decode failures, and shown
 * flattens an error, an empty result or a command into one line of text. The scatter defaults are
 * instead read from the command's own fields. The load_terrain test installs a path check that
 * outlives a single call, so it must also remove it.
 */
#include "viewer/ipc/protocol/request_translation.hpp"

#include <gtest/gtest.h>

#include <string>

#include "viewer/text_commands/terrain_path_check.hpp"

namespace qv::viewer::ipc::protocol {
namespace {

Translation translate_text(std::string_view text) {
    auto request = decode_ipc_request(text);
    // The prefix tells the stages apart: "error: undecoded: ..." comes from decoding, a bare
    // "error: ..." from translation.
    if (!request) return unexpected("undecoded: " + request.error());
    return ipc_request_to_viewer_cmd(*request);
}

std::string shown(std::string_view text) {
    auto result = translate_text(text);
    if (!result) return "error: " + result.error();
    // A successful translation may still hold no command, so the inner optional is tested before
    // the double dereference below.
    if (!*result) return "nothing";
    return commands::diagnostic_text(**result);
}

TEST(TerrainRequests, DefaultsFillWhatEitherFormLeavesOut) {
    // Given just phi 10, the other angles and the radius take 45, 55 and 1000 while target stays
    // None. The list and object forms must agree on this.
    const char* camera = "SetTerrainCamera { phi_deg: 10.0, theta_deg: 45.0, radius: 1000.0, fov_deg: 55.0, target: None }";
    EXPECT_EQ(shown(R"(["set_terrain_camera",10])"), camera);
    EXPECT_EQ(shown(R"({"cmd":"set_terrain_camera","phi_deg":10})"), camera);
    EXPECT_EQ(shown(R"(["set_terrain_sun"])"),
              "SetTerrainSun { azimuth_deg: 135.0, elevation_deg: 35.0, intensity: 1.0, source: None }");
    EXPECT_EQ(shown(R"({"cmd":"set_oit_enabled","enabled":true})"), "SetOitEnabled { enabled: true, mode: \"auto\" }");
    // A null in a position counts as left out for these optional members: history_weight becomes
    // None and 0.5 still reaches jitter_scale.
    EXPECT_EQ(shown(R"(["set_taa_params",null,0.5])"),
              "SetTaaParams { history_weight: None, jitter_scale: Some(0.5), enable_jitter: None }");
    EXPECT_EQ(shown(R"(["set_taa_enabled",true])"), "SetTaaEnabled { enabled: true }");
}

TEST(TerrainRequests, MemberFaults) {
    // Lengths count what follows the command name, so this list has 6 elements where the camera
    // takes 5. The same rule makes a lone "load_terrain" length 0.
    EXPECT_EQ(shown(R"(["set_terrain_camera",1,2,3,4,[0,0,0],6])"),
              "error: undecoded: invalid length 6, expected 5 elements in sequence");
    EXPECT_EQ(shown(R"(["set_terrain_camera",1,2,3,4,[0,0]])"),
              "error: undecoded: invalid length 2, expected an array of length 3");
    // Null differs from an absent member here: radius has a default when left out, but an explicit
    // null is a type error.
    EXPECT_EQ(shown(R"({"cmd":"set_terrain_camera","radius":null})"),
              "error: undecoded: invalid type: null, expected f32");
    EXPECT_EQ(shown(R"(["load_terrain"])"),
              "error: undecoded: invalid length 0, expected struct variant IpcRequest::LoadTerrain with 1 element");
}

TEST(TerrainTranslation, SunSourceMustBeOneOfTwoNames) {
    // The match is case-sensitive, and the refusal comes from translation, since the text has no
    // "undecoded" prefix.
    EXPECT_EQ(shown(R"({"cmd":"set_terrain_sun","source":"SOLAR_TIME"})"),
              "error: terrain sun source must be 'manual_angles' or 'solar_time'");
    EXPECT_EQ(shown(R"({"cmd":"set_terrain_sun","source":"solar_time"})"),
              "SetTerrainSun { azimuth_deg: 135.0, elevation_deg: 35.0, intensity: 1.0, source: Some(\"solar_time\") }");
}

TEST(TerrainTranslation, ScatterBatchesMapInOrderAndTheFirstBadWindStops) {
    // Batch 0 is valid and batches 1 and 2 both have a negative speed. The error names index 1,
    // counted from zero, so the later fault goes unreported.
    EXPECT_EQ(shown(R"({"cmd":"set_terrain_scatter","batches":[{},{"wind":{"enabled":true,"speed":-1}},)"
                    R"({"wind":{"enabled":true,"speed":-2}}]})"),
              "error: scatter batch 1: wind speed must be >= 0");
    EXPECT_EQ(shown(R"(["set_terrain_scatter"])"), "SetTerrainScatter { batches: [] }");

    auto bare = translate_text(R"({"cmd":"set_terrain_scatter","batches":[{}]})");
    ASSERT_TRUE(bare.ok() && bare->has_value());
    // The pointer refers into bare, which has to stay alive for the checks below.
    const auto* scatter = std::get_if<commands::cmd::SetTerrainScatter>(&**bare);
    ASSERT_NE(scatter, nullptr);
    ASSERT_EQ(scatter->batches.size(), 1u);
    const auto& batch = scatter->batches[0];
    EXPECT_EQ(batch.color, (std::array<float, 4>{0.85f, 0.85f, 0.85f, 1.0f}));
    EXPECT_FALSE(batch.terrain_blend.enabled);
    EXPECT_EQ(batch.terrain_blend.bury_depth, 0.75f);
    EXPECT_EQ(batch.terrain_blend.fade_distance, 2.5f);
    EXPECT_FALSE(batch.terrain_contact.enabled);
    EXPECT_EQ(batch.terrain_contact.distance, 3.0f);
    EXPECT_EQ(batch.terrain_contact.strength, 0.35f);
    EXPECT_EQ(batch.terrain_contact.vertical_weight, 0.65f);
}

TEST(TerrainTranslation, LoadTerrainRunsThePathCheck) {
    text_commands::set_terrain_path_check([](const std::string& path) -> std::optional<std::string> {
        if (path == "good.tif") return std::nullopt;
        return "IoError: no such file: " + path;
    });
    EXPECT_EQ(shown(R"(["load_terrain","good.tif"])"), "LoadTerrain(\"good.tif\")");
    EXPECT_EQ(shown(R"(["load_terrain","bad.tif"])"), "error: IoError: no such file: bad.tif");
    // An empty function removes the check, so it does not carry over to tests that run later in
    // the same process.
    text_commands::set_terrain_path_check({});
}

}  // namespace
}  // namespace qv::viewer::ipc::protocol
