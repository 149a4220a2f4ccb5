/*
 * Checks the translation of whole lines for sky, fog, captures, files, lighting, camera and
 * terrain. A line may give a list of commands, possibly empty and with a printed usage line; it
 * may be no command at all; or it may be rejected with a message. In these tests only terrain
 * lines are rejected, through a path check that the fixture installs before each test and removes
 * after it. Start-up texts are parsed as one batch, which stops at the first rejection.
 */
#include "viewer/text_commands/text_command.hpp"

#include <gtest/gtest.h>

#include "viewer/text_commands/terrain_path_check.hpp"
#include "translation.hpp"

namespace qv::viewer::text_commands {
namespace {

using testing::expect_commands;
using testing::translate;
using Commands = std::vector<std::string>;

// Printed only for a missing mode; an unknown one gets a message that quotes it.
constexpr const char* kSkyUsage = "Usage: :sky <off|on|preetham|hosek-wilkie>\n";
constexpr const char* kP5Usage =
    "Usage: :p5 <cornell|grid|sweep|ssgi-cornell|ssgi-temporal|ssr-glossy|ssr-thickness|gi-stack>\n";

// Only the command word is lower-cased, so "SKY preetham" works and "sky Preetham" does not. Fog
// words never refuse a value they do not know: "maybe" and "ON" count as off, and "froxel" falls
// back to mode 0 where "fx" gives 1. Presets go by name or number, with low 0, medium 1 and high
// 2. An unreadable number, as in ":sky-sun x", yields an empty list and prints nothing.
TEST(TextCommand, SkyAndFogWords) {
    expect_commands({
        {"SKY preetham", {"SkyToggle(true)", "SkySetModel(0)"}},
        {":sky hw", {"SkyToggle(true)", "SkySetModel(1)"}},
        {"sky off", {"SkyToggle(false)"}},
        {"sky Preetham", {}, "Unknown sky mode 'Preetham', expected off|on|preetham|hosek-wilkie\n"},
        {":sky", {}, kSkyUsage},
        {":sky-turbidity 3", {"SkySetTurbidity(3.0)"}},
        {":sky-sun x", {}},
        {":fog maybe", {"FogToggle(false)"}},
        {":fog on", {"FogToggle(true)"}},
        {":fog", {}, "Usage: :fog <on|off>\n"},
        {":fog-steps +12", {"FogSetSteps(12)"}},
        {":fog-steps 4294967296", {}},
        {":fog-density 0.05", {"FogSetDensity(0.05)"}},
        {":fog-upsigma 2", {"FogUpsigma(2.0)"}},
        {":fog-shadow ON", {"FogSetShadow(false)"}},
        {":fog-half on", {"FogHalf(true)"}},
        {":fog-mode froxel", {"SetFogMode(0)"}},
        {":fog-mode fx", {"SetFogMode(1)"}},
        {":fog-preset high", {"FogPreset(2)"}},
        {":fog-preset 2", {"FogPreset(2)"}},
        {":fog-preset medium", {"FogPreset(1)"}},
        {":fog-preset low", {"FogPreset(0)"}},
        {":hud", {}},
        {":hud on", {"HudToggle(true)"}},
    });
    // "sky" and "fog" lack the argument that the form without a colon needs. The quit words are
    // not commands at this level; the console reader handles them itself.
    for (const char* line : {"sky", ":skyline on", "fog", "hello", "quit", ":quit"}) {
        SCOPED_TRACE(line);
        const auto t = translate(line);
        EXPECT_FALSE(t.rejected);
        // Not the same as an empty list: ":hud" is recognised and yields nothing, while these
        // lines are not recognised at all.
        EXPECT_FALSE(t.is_command);
        EXPECT_EQ(t.printed, "");
    }
    EXPECT_FALSE(translate(" \t\u3000 ").is_command);
}

// A snapshot size needs a number on both sides of the x, in either case. With "1920x", "x1080" or
// "big" the size is dropped without a message and the path is kept.
TEST(TextCommand, SnapshotsCapturesAndPaths) {
    expect_commands({
        {":snapshot", {"Snapshot(None)"}},
        {"snapshot", {"Snapshot(None)"}},
        {":snapshot a.png 1920x1080", {"SnapshotWithSize { path: \"a.png\", width: Some(1920), height: Some(1080) }"}},
        {":snapshot a.png 1920X1080", {"SnapshotWithSize { path: \"a.png\", width: Some(1920), height: Some(1080) }"}},
        {":snapshot a.png 1920x", {"Snapshot(Some(\"a.png\"))"}},
        {":snapshot a.png big", {"Snapshot(Some(\"a.png\"))"}},
        {":snapshot a.png x1080", {"Snapshot(Some(\"a.png\"))"}},
        {":p5 gi-stack", {"CaptureP54GiStack"}},
        {":p5 cornell", {"CaptureP51Cornell"}},
        {":p5", {}, kP5Usage},
        {":p5 bogus", {}, kP5Usage},
        {":obj", {}},
        {"obj model.obj", {"LoadObj(\"model.obj\")"}},
        {":objx a.obj", {"LoadObj(\"a.obj\")"}},
        {":gltf scene.glb", {"LoadGltf(\"scene.glb\")"}},
    });
    // The colon decides: ":obj" alone is a command with an empty list, but "obj" alone is not a
    // command.
    EXPECT_FALSE(translate("obj").is_command);
}

// ":viz" matches by prefix, so ":viz-depth 5" becomes SetViz("5"). ":viz-depth-max" must therefore
// be recognised before plain ":viz", or its number would be taken as a mode name. An unknown BRDF
// name gives 4, which is also what capitalised "Lambert" gets. The oit word ignores case and
// passes unknown modes on as they are.
TEST(TextCommand, ViewLightingAndTransparencyWords) {
    expect_commands({
        {":viz-depth-max 50", {"SetVizDepthMax(50.0)"}},
        {":viz normals", {"SetViz(\"normals\")"}},
        {":vizz depth", {"SetViz(\"depth\")"}},
        {":viz-depth 5", {"SetViz(\"5\")"}},
        {":viz", {}},
        {":brdf GGX", {"SetLitBrdf(4)"}},
        {":brdf nonsense", {"SetLitBrdf(4)"}},
        {":brdf Lambert", {"SetLitBrdf(4)"}},
        {":brdf lam", {"SetLitBrdf(0)"}},
        {":brdf phong", {"SetLitBrdf(1)"}},
        {":brdf principled", {"SetLitBrdf(6)"}},
        {":lit-sun 2.5", {"SetLitSun(2.5)"}},
        {":lit-rough 0.3", {"SetLitRough(0.3)"}},
        {":lit-debug smoke", {"SetLitDebug(1)"}},
        {":lit-debug ndf", {"SetLitDebug(2)"}},
        {":lit-debug other", {"SetLitDebug(0)"}},
        {":oit", {"GetOitMode"}},
        {":oit WBOIT", {"SetOitEnabled { enabled: true, mode: \"wboit\" }"}},
        {":oit foo", {"SetOitEnabled { enabled: true, mode: \"foo\" }"}},
        {":oit Off", {"SetOitEnabled { enabled: false, mode: \"standard\" }"}},
        {":oit DualSource", {"SetOitEnabled { enabled: true, mode: \"dual_source\" }"}},
        {":oit on", {"SetOitEnabled { enabled: true, mode: \"auto\" }"}},
    });
}

// A word that is not a subcommand is loaded only if it looks like a path: "sky.hdr" does, "sky"
// does not. "cache" without a directory still sends a command carrying None, whereas "load"
// without a path sends nothing.
TEST(TextCommand, EnvironmentLightingWords) {
    expect_commands({
        {":ibl /data/sky.hdr", {"LoadIbl(\"/data/sky.hdr\")"}},
        {":ibl sky.hdr", {"LoadIbl(\"sky.hdr\")"}},
        {":ibl sky", {}},
        {":ibl", {}},
        {":ibl load env.hdr", {"LoadIbl(\"env.hdr\")"}},
        {":ibl load", {}},
        {":ibl on", {"IblToggle(true)"}},
        {":ibl false", {"IblToggle(false)"}},
        {":ibl intensity 1.5", {"IblIntensity(1.5)"}},
        {":ibl rotate 90", {"IblRotate(90.0)"}},
        {":ibl rotate x", {}},
        {":ibl cache", {"IblCache(None)"}},
        {":ibl cache /tmp/c", {"IblCache(Some(\"/tmp/c\"))"}},
        {":ibl res 256", {"IblRes(256)"}},
        {":ibl res -1", {}},
    });
}

// Six numbers are eye and target, with up set to 0, 1, 0; nine supply up as well. With five or
// seven numbers, or one that cannot be read, the whole line yields nothing.
TEST(TextCommand, CameraLookAtTakesSixOrNineNumbers) {
    expect_commands({
        {":cam-lookat 1 2 3 0 0 0",
         {"SetCamLookAt { eye: [1.0, 2.0, 3.0], target: [0.0, 0.0, 0.0], up: [0.0, 1.0, 0.0] }"}},
        {":cam-lookat 1 2 3 0 0 0 0 0 1",
         {"SetCamLookAt { eye: [1.0, 2.0, 3.0], target: [0.0, 0.0, 0.0], up: [0.0, 0.0, 1.0] }"}},
        {":cam-lookat 1 2 3 0 0", {}},
        {":cam-lookat 1 2 3 0 0 0 1", {}},
        {":cam-lookat 1 2 3 0 0 zero", {}},
    });
    // The front end's other texts stay unknown; their flags act elsewhere.
    EXPECT_FALSE(translate(":fov 70").is_command);
    EXPECT_FALSE(translate(":size 800 600").is_command);
}

class TextCommandTerrain : public ::testing::Test {
protected:
    void SetUp() override {
        // Returns the reason for a refusal, or std::nullopt to accept. Recording each path shows
        // whether the check ran and with what text, without needing raster files.
        set_terrain_path_check([this](const std::string& path) -> std::optional<std::string> {
            checked.push_back(path);
            if (path == "missing.tif") return "Failed to open raster: missing.tif";
            return std::nullopt;
        });
    }
    // The installed lambda captures this fixture and must be removed before the fixture is
    // destroyed. The default test below also needs it gone, since it expects the refusal given
    // when no check is installed.
    void TearDown() override { set_terrain_path_check({}); }
    std::vector<std::string> checked;
};

TEST_F(TextCommandTerrain, ThePathIsTestedAndRefusalsAreTheOnlyRejection) {
    auto t = translate("terrain");
    EXPECT_EQ(t.rejected, "terrain command requires a raster path");
    t = translate(":terrain   ");
    EXPECT_EQ(t.rejected, "terrain command requires a raster path");
    // A missing path is refused before the check is asked.
    EXPECT_TRUE(checked.empty());

    // The path is the rest of the line, trimmed at the ends but with its inner space kept, so "my
    // dem.tif" stays one path.
    t = translate("terrain  my dem.tif ");
    EXPECT_FALSE(t.rejected);
    EXPECT_EQ(t.commands, Commands{"LoadTerrain(\"my dem.tif\")"});
    EXPECT_EQ(checked, std::vector<std::string>{"my dem.tif"});

    t = translate("TERRAIN missing.tif");
    // The check's message becomes the rejection word for word.
    EXPECT_EQ(t.rejected, "Failed to open raster: missing.tif");
    // Only the exact word: a longer one is no terrain line.
    EXPECT_FALSE(translate(":terrainx a.tif").is_command);
}

TEST(TextCommandTerrainDefault, WithoutTheSceneEveryPathIsRefusedClearly) {
    // Uses no fixture, so no check is installed, and the path is refused with a message that names
    // it.
    const auto t = translate(":terrain dem.tif");
    EXPECT_EQ(t.rejected, "cannot load terrain raster 'dem.tif': this build has no viewer terrain scene");
}

TEST_F(TextCommandTerrain, StartUpTextsSkipNonCommandsAndStopAtARefusal) {
    std::string printed;
    const TextWriter out = [&printed](std::string_view text) { printed += text; };
    // "quit" and "hello" are skipped without an error. The other three texts give five commands,
    // because ":gi off" expands to three.
    auto batch = parse_initial_commands({"quit", ":sky on", "hello", ":gi off", "terrain a.tif"}, out);
    ASSERT_TRUE(batch);
    std::vector<std::string> names;
    for (const auto& command : *batch) names.push_back(commands::diagnostic_text(command));
    EXPECT_EQ(names, (Commands{"SkyToggle(true)", "GiToggle(\"ssao\", false)", "GiToggle(\"ssgi\", false)",
                               "GiToggle(\"ssr\", false)", "LoadTerrain(\"a.tif\")"}));

    // The result is all or nothing: the sky command parsed before the refusal is not handed back,
    // only the error.
    batch = parse_initial_commands({":sky on", "terrain", ":p5"}, out);
    ASSERT_FALSE(batch);
    EXPECT_EQ(batch.error().message(), "terrain command requires a raster path");
    EXPECT_EQ(printed, "");  // the refusal stopped the parse before ":p5" printed
}

}  // namespace
}  // namespace qv::viewer::text_commands
