/*
 * These tests run argument lists through read_command_line and check what comes out: start-up
 * texts in console command form, the window settings, an optional IPC endpoint, or an
 * InvalidArgument error. The GI flags are strict, and a missing or unreadable value fails the
 * launch, while most other viewer flags drop a bad value or pass it on as text. Values out of
 * range are clamped, and for some flags a line about it goes to the error writer that the read
 * helper collects. Expected texts are compared in full, order included.
 */
#include "viewer/launch/command_line.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <string>
#include <vector>

#include "viewer/commands/brdf_model.hpp"

namespace qv::viewer::launch {
namespace {

using Args = std::vector<std::string>;
using Texts = std::vector<std::string>;

// Keeps the launch together with everything written to the error stream, because a launch can
// succeed and still have reported clamps, or fail after reporting some.
struct Read {
    Result<CommandLineLaunch> launch;
    std::string err;
};

Read read(const Args& args) {
    std::string err;
    // The callback appends, so several clamp lines end up in one string in the order they were
    // written. It refers to the local err, which is moved out only after the call has returned.
    auto launch = read_command_line(args, [&](std::string_view text) { err += text; });
    return {std::move(launch), std::move(err)};
}

struct TextCase {
    Args args;
    Texts texts;
    // The default makes silence an expectation: a case that lists no error text fails if anything
    // at all is written.
    std::string err = "";
};

// Every case compares both the texts and the error stream, so a clamp that should be silent is
// tested as much as one that should be announced.
TEST(CommandLine, FlagsBecomeStartUpTextsWithTheirClampLines) {
    // GI words ignore case, and --gi also ignores surrounding blanks. A bare name means on, and
    // off alone expands to ssao, ssgi and ssr, leaving gtao out. Numbers print with six decimals,
    // so a bias of 0.0000001 shows as 0.000000. The two temporal-alpha flags share one value:
    // after 0.3 and then 0.6, both texts say 0.6. A sample count of 0 becomes 1 without a line,
    // unlike --ssr-max-steps. Viewer flags have their own rules: --fog reads "yes" as off, and
    // --cam-lookat takes six or nine numbers.
    const std::vector<TextCase> cases = {
        {{}, {}},
        {{"--gi", "ssao"}, {":gi ssao on"}},
        {{"--gi", "SSGI:Off"}, {":gi ssgi off"}},
        {{"--gi", " OFF "}, {":gi ssao off", ":gi ssgi off", ":gi ssr off"}},
        {{"--gi", "ssr", "--gi", "off"}, {":gi ssr on", ":gi ssao off", ":gi ssgi off", ":gi ssr off"}},
        {{"--gi", "gtao:on"}, {":gi gtao on"}},
        {{"--ssao-radius", "-2"}, {":ssao-radius 0.000000"}, "[quarvex CLI] clamping --ssao-radius from -2 to 0.0\n"},
        {{"--ssao-mul", "1.5"}, {":ssao-mul 1.000000"}, "[quarvex CLI] clamping --ssao-mul from 1.5 to 1\n"},
        {{"--ssao-mul", "-0.25"}, {":ssao-mul 0.000000"}, "[quarvex CLI] clamping --ssao-mul from -0.25 to 0\n"},
        {{"--ssao-mul", "0.5"}, {":ssao-mul 0.500000"}},
        {{"--ssgi-upsigma-depth", "0"},
         {":ssgi-upsample-sigma-depth 0.000100"},
         "[quarvex CLI] clamping --ssgi-upsigma-depth from 0 to 1e-4\n"},
        {{"--ssgi-upsample-sigma-normal", "-1"},
         {":ssgi-upsample-sigma-normal 0.000100"},
         "[quarvex CLI] clamping --ssgi-upsample-sigma-normal from -1 to 1e-4\n"},
        {{"--ssr-max-steps", "0"}, {":ssr-max-steps 1"}, "[quarvex CLI] clamping --ssr-max-steps from 0 to 1\n"},
        {{"--ssr-max-steps", "2000"}, {":ssr-max-steps 512"}, "[quarvex CLI] clamping --ssr-max-steps from 2000 to 512\n"},
        {{"--ssr-max-steps", "64"}, {":ssr-max-steps 64"}},
        {{"--ssao-samples", "0"}, {":ssao-samples 1"}},
        {{"--ao-blur", "YES"}, {":ao-blur on"}},
        {{"--gi-seed", "+7"}, {":gi-seed 7"}},
        {{"--ssao-bias", "0.0000001"}, {":ssao-bias 0.000000"}},
        {{"--ssao-radius", "nan"}, {":ssao-radius NaN"}},
        {{"--ao-temporal-alpha", "0.3", "--ssao-temporal-alpha", "0.6"},
         {":ssao-temporal-alpha 0.600000", ":ao-temporal-alpha 0.600000"}},
        {{"--viz-gi", "SSR"}, {":viz gi ssr"}},
        {{"--ssao-technique", "GTAO"}, {":ssao-technique gtao"}},
        {{"--ssr-enable", "off"}, {":gi ssr off"}},
        {{"--ssgi-temporal-enable", "on"}, {":ssgi-temporal on"}},
        // GI texts come first, in the table's order, whatever the argument order.
        {{"--obj", "a.obj", "--gi", "ssao"}, {":gi ssao on", ":obj a.obj"}},
        {{"--ssr-weight", "0.5", "--ssao-radius", "1"}, {":ssao-radius 1.000000", ":ssr-weight 0.500000"}},
        {{"--brdf", "GGX"}, {":brdf ggx"}},
        {{"--brdf", "Cook-Torrance-GGX"}, {}},
        {{"--fog", "yes"}, {":fog off"}},
        {{"--fog", "on"}, {":fog on"}},
        {{"--fog-shadow", "true"}, {":fog-shadow on"}},
        {{"--obj"}, {}},
        {{"--snapshot", "my shot.png"}, {"snapshot my shot.png"}},
        {{"--viz", "ÉCLAIRÉ"}, {":viz éclairé"}},
        {{"--sky", "Preetham"}, {":sky preetham"}},
        {{"--fog-density", "0.2x"}, {":fog-density 0.2x"}},
        {{"--cam-lookat", "0,0,5,0,0,0"}, {":cam-lookat 0 0 5 0 0 0"}},
        {{"--cam-lookat", "1,2,3,4,5,6,0,1,0"}, {":cam-lookat 1 2 3 4 5 6 0 1 0"}},
        {{"--cam-lookat", "1,2,3"}, {}},
        {{"--fov", "wide"}, {":fov wide"}},
        {{"--size", "800x600"}, {":size 800 600"}},
        {{"--size", "800X600"}, {}},
        {{"--size", "800x"}, {}},
        // A flag's value is the next argument, whatever it looks like; the
        // GI walk steps over the viewer flag alone and still reads --gi.
        {{"--obj", "--gi", "ssao"}, {":gi ssao on", ":obj --gi"}},
        {{"stray", "--terrain", "t.tif", "--unknown"}, {":terrain t.tif"}},
    };
    for (const TextCase& c : cases) {
        const Read r = read(c.args);
        // Stops at the first refused launch, since the lines below reach into the launch value.
        ASSERT_TRUE(r.launch.ok()) << c.args.size() << " " << r.launch.error().message();
        // An empty argument list is a case too, so args[0] may be read only after the check for
        // empty.
        EXPECT_EQ(r.launch->start_up_texts, c.texts) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(r.err, c.err) << (c.args.empty() ? "" : c.args[0]);
    }
}

// --brdf passes on the words the console reads as a model, and no other.
TEST(CommandLine, TheBrdfFlagPassesEveryWordOfTheModelTable) {
    // Walks the console's own table instead of a copy, so a word added there is tested here
    // without a change to this test.
    for (const commands::BrdfModelWords& words : commands::kBrdfModelWords) {
        for (std::string_view word : {words.name, words.others[0], words.others[1]}) {
            // Unused places for other names in a row are empty, and an empty word is no model to
            // pass on.
            if (word.empty()) continue;
            const Read r = read({"--brdf", std::string(word)});
            ASSERT_TRUE(r.launch.ok());
            // The word must come through exactly as the table spells it, not replaced by the main
            // name of its row.
            EXPECT_EQ(r.launch->start_up_texts, Texts{":brdf " + std::string(word)});
        }
    }
}

TEST(CommandLine, UnreadableGiFlagsFailWithTheirMessage) {
    // The part after the colon is checked before the name, so "foo:maybe" complains about the
    // state and not about foo. Messages for --gi and the booleans show the lower-cased value,
    // while --viz-gi quotes it as typed. The number 4294967296 is one past the largest 32-bit
    // value and is refused, not clamped. A GI flag at the end of the line is an error, where a
    // bare --obj is simply dropped.
    const std::vector<std::pair<Args, std::string>> cases = {
        {{"--gi", "foo:maybe"}, "invalid --gi state 'maybe'; expected 'on' or 'off'"},
        {{"--gi", "ssao:"}, "invalid --gi state ''; expected 'on' or 'off'"},
        {{"--gi", "foo"}, "unknown --gi value 'foo'; expected one of ssao, ssgi, ssr, gtao, off"},
        {{"--gi", "FOG:on"}, "unknown --gi value 'fog'; expected one of ssao, ssgi, ssr, gtao, off"},
        {{"--ao-blur", "Maybe"}, "invalid boolean value 'maybe' for --ao-blur; expected on/off or true/false"},
        {{"--ao-blur", ""}, "invalid boolean value '' for --ao-blur; expected on/off or true/false"},
        {{"--gi-seed", "-1"}, "invalid integer value '-1' for --gi-seed"},
        {{"--ssao-samples", "4294967296"}, "invalid integer value '4294967296' for --ssao-samples"},
        {{"--ssao-radius", "1,5"}, "invalid float value '1,5' for --ssao-radius"},
        {{"--viz-gi", "Bogus"}, "unknown --viz-gi value 'Bogus'; expected one of none, composite, ao, ssgi, ssr"},
        {{"--ssao-technique", "hbao"}, "unknown --ssao-technique; expected 'ssao' or 'gtao'"},
        {{"--ssao-radius"}, "missing value for --ssao-radius"},
        {{"--obj", "a.obj", "--gi"}, "missing value for --gi"},
        {{"--viz-gi"}, "missing value for --viz-gi"},
    };
    for (const auto& [args, message] : cases) {
        const Read r = read(args);
        ASSERT_FALSE(r.launch.ok()) << message;
        EXPECT_EQ(r.launch.error().kind(), ErrorKind::InvalidArgument);
        // Every GI fault shares this prefix, so the table holds only the part that differs.
        EXPECT_EQ(r.launch.error().message(), "[quarvex CLI] error parsing GI flags: " + message);
    }
    // Clamp lines of flags read before the failing one are already out.
    const Read r = read({"--ssao-mul", "2", "--gi", "x"});
    ASSERT_FALSE(r.launch.ok());
    // The value 2 is clamped to 1 while reading goes from left to right, and the later failure of
    // --gi x does not take the line back.
    EXPECT_EQ(r.err, "[quarvex CLI] clamping --ssao-mul from 2 to 1\n");
}

// Checks the values the window is opened with. They are read apart from the start-up texts: --fov
// wide still yields a text but leaves the field of view here at 60.
TEST(CommandLine, WindowSettingsComeFromSizeAndFovAlone) {
    struct Case {
        Args args;
        std::uint32_t width, height;
        float fov;
    };
    // A zero size is raised to 1 x 1, and the field of view is held between 1 and 179 degrees. An
    // unreadable size leaves the default of 1280 x 720, and only a small x separates the two
    // numbers. In the last case the unreadable second --fov does not undo the 30 read before it.
    const std::vector<Case> cases = {
        {{}, 1280, 720, 60.0f},
        {{"--size", "800x600"}, 800, 600, 60.0f},
        {{"--size", "0x0"}, 1, 1, 60.0f},
        {{"--size", "800X600"}, 1280, 720, 60.0f},
        {{"--size", "+64x48"}, 64, 48, 60.0f},
        {{"--fov", "500"}, 1280, 720, 179.0f},
        {{"--fov", "0.5"}, 1280, 720, 1.0f},
        {{"--fov", "30", "--fov", "wide"}, 1280, 720, 30.0f},
    };
    for (const Case& c : cases) {
        const Read r = read(c.args);
        ASSERT_TRUE(r.launch.ok());
        EXPECT_EQ(r.launch->config.width, c.width);
        EXPECT_EQ(r.launch->config.height, c.height);
        // Exact float comparison works because the defaults, the limits and 30 are whole numbers
        // that a float holds exactly.
        EXPECT_EQ(r.launch->config.fov_deg, c.fov);
        EXPECT_EQ(r.launch->config.title, "quarvex Interactive Viewer Demo");
        EXPECT_TRUE(r.launch->config.vsync);
    }
}

TEST(CommandLine, IpcFlagsChooseTheModeAndTheLastOccurrenceDecides) {
    struct Case {
        Args args;
        std::optional<std::pair<std::string, std::uint16_t>> ipc;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{"--ipc-port", "0"}, std::pair<std::string, std::uint16_t>{"127.0.0.1", 0}},
        {{"--ipc-port", "+65535"}, std::pair<std::string, std::uint16_t>{"127.0.0.1", 65535}},
        {{"--ipc-host", "localhost"}, std::pair<std::string, std::uint16_t>{"localhost", 0}},
        {{"--ipc-port", "9000", "--ipc-port", "9001"}, std::pair<std::string, std::uint16_t>{"127.0.0.1", 9001}},
        {{"--ipc-port", "9000", "--ipc-host", "::1"}, std::pair<std::string, std::uint16_t>{"::1", 9000}},
        {{"--ipc-host", "h", "--ipc-host"}, std::nullopt},
        {{"--ipc-host", "--ipc-port", "5"}, std::pair<std::string, std::uint16_t>{"--ipc-port", 0}},
    };
    for (const Case& c : cases) {
        const Read r = read(c.args);
        ASSERT_TRUE(r.launch.ok());
        // Presence is compared first and ends the test on a mismatch, so the optional is read
        // below only when both sides hold an endpoint.
        ASSERT_EQ(r.launch->ipc.has_value(), c.ipc.has_value()) << (c.args.empty() ? "" : c.args.back());
        if (!c.ipc) continue;
        EXPECT_EQ(r.launch->ipc->host, c.ipc->first);
        EXPECT_EQ(r.launch->ipc->port, c.ipc->second);
    }
}

TEST(CommandLine, AnIpcPortThatIsNoPortNumberIsRefusedBeforeAnythingStarts) {
    const std::string expected = "; expected an integer from 0 to 65535";
    // Every --ipc-port on the line must be readable, not just the one that decides. The pair x and
    // 9000 fails on x, although 9000 would be the port used. The value is quoted as typed, even
    // when empty, and these messages carry no GI prefix.
    const std::vector<std::pair<Args, std::string>> cases = {
        {{"--ipc-port", "-1"}, "[quarvex CLI] invalid port value '-1' for --ipc-port" + expected},
        {{"--ipc-port", "65536"}, "[quarvex CLI] invalid port value '65536' for --ipc-port" + expected},
        {{"--ipc-port", "70000"}, "[quarvex CLI] invalid port value '70000' for --ipc-port" + expected},
        {{"--ipc-port", "abc"}, "[quarvex CLI] invalid port value 'abc' for --ipc-port" + expected},
        {{"--ipc-port", ""}, "[quarvex CLI] invalid port value '' for --ipc-port" + expected},
        {{"--ipc-port", "80.5"}, "[quarvex CLI] invalid port value '80.5' for --ipc-port" + expected},
        // A later good port does not excuse an earlier bad one, nor a host a bad port.
        {{"--ipc-port", "x", "--ipc-port", "9000"}, "[quarvex CLI] invalid port value 'x' for --ipc-port" + expected},
        {{"--ipc-host", "::1", "--ipc-port", "x"}, "[quarvex CLI] invalid port value 'x' for --ipc-port" + expected},
        {{"--ipc-port", "9000", "--ipc-port"}, "[quarvex CLI] missing value for --ipc-port"},
    };
    for (const auto& [args, message] : cases) {
        const Read r = read(args);
        ASSERT_FALSE(r.launch.ok()) << args.back();
        EXPECT_EQ(r.launch.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(r.launch.error().message(), message);
    }
}

// The reader only stores these settings. An unreadable idle time or a missing file name still
// gives a successful launch with a marked value in it, so whoever uses the endpoint has to check
// them.
TEST(CommandLine, RemoteControlFlagsShapeTheEndpointAndBadValuesAreKeptForTheRunToRefuse) {
    struct Case {
        Args args;
        bool allow_remote;
        std::optional<std::string> token_file;
        std::optional<double> idle;  // NaN: kept unreadable
    };
    // NaN stands for a timeout that was given but could not be read, while an empty optional means
    // the flag was absent.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Most cases include a port or a host, because without an endpoint there is nothing to hold
    // the settings. For the token file the last occurrence decides, so "b" replaces "a". The text
    // "5s" is not read as 5: the whole value must be a number. A token flag without a value is
    // kept as an empty path.
    const std::vector<Case> cases = {
        {{"--ipc-port", "0"}, false, std::nullopt, std::nullopt},
        {{"--ipc-host", "0.0.0.0", "--ipc-allow-remote", "--ipc-token-file", "/run/t"}, true, "/run/t", std::nullopt},
        {{"--ipc-token-file", "a", "--ipc-port", "0", "--ipc-token-file", "b"}, false, "b", std::nullopt},
        {{"--ipc-port", "0", "--ipc-idle-timeout", "0.5"}, false, std::nullopt, 0.5},
        {{"--ipc-port", "0", "--ipc-idle-timeout", "5s"}, false, std::nullopt, nan},
        {{"--ipc-port", "0", "--ipc-idle-timeout"}, false, std::nullopt, nan},
        {{"--ipc-port", "0", "--ipc-token-file"}, false, "", std::nullopt},
    };
    for (const Case& c : cases) {
        const Read r = read(c.args);
        ASSERT_TRUE(r.launch.ok());
        ASSERT_TRUE(r.launch->ipc) << c.args.back();
        EXPECT_EQ(r.launch->ipc->allow_remote, c.allow_remote) << c.args.back();
        EXPECT_EQ(r.launch->ipc->token_file.has_value(), c.token_file.has_value()) << c.args.back();
        // Both sides are tested because the presence check above is an EXPECT, which lets the loop
        // go on after a mismatch.
        if (c.token_file && r.launch->ipc->token_file) {
            EXPECT_EQ(r.launch->ipc->token_file->string(), *c.token_file);
        }
        ASSERT_EQ(r.launch->ipc->idle_timeout_seconds.has_value(), c.idle.has_value()) << c.args.back();
        // NaN is unequal to itself, so this case needs isnan on both sides and would fail with
        // EXPECT_EQ.
        if (c.idle && std::isnan(*c.idle)) {
            EXPECT_TRUE(std::isnan(*r.launch->ipc->idle_timeout_seconds));
        } else if (c.idle) {
            EXPECT_EQ(*r.launch->ipc->idle_timeout_seconds, *c.idle);
        }
    }
    // The opt-in alone chooses no IPC mode.
    EXPECT_FALSE(read({"--ipc-allow-remote"}).launch->ipc);
}

TEST(CommandLine, TheOutputFolderIsKeptAsGivenAndAMissingOneAsEmptyForTheRunToRefuse) {
    // Three outcomes have to stay distinct: no flag gives no value, a flag with a folder gives
    // that text unchanged, and a flag at the end gives an empty path. Treating the last like the
    // first would hide that the user asked for a folder.
    const std::vector<std::pair<Args, std::optional<std::string>>> cases = {
        {{"--ipc-port", "0"}, std::nullopt},
        {{"--ipc-output-dir", "shots", "--ipc-port", "0"}, "shots"},
        {{"--ipc-port", "0", "--ipc-output-dir"}, ""},
    };
    for (const auto& [args, folder] : cases) {
        const Read r = read(args);
        ASSERT_TRUE(r.launch.ok());
        ASSERT_TRUE(r.launch->ipc);
        ASSERT_EQ(r.launch->ipc->output_dir.has_value(), folder.has_value()) << args.back();
        if (folder) {
            // Compared as a string, so a relative folder that was made absolute or normalised on
            // the way would be noticed.
            EXPECT_EQ(r.launch->ipc->output_dir->string(), *folder);
        }
    }
}

}  // namespace
}  // namespace qv::viewer::launch
