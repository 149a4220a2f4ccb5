/*
 * Checks how lines about global illumination, ambient occlusion and reflections become viewer
 * commands, compared through their diagnostic text. Most cases are table rows that run a whole
 * line through the translation; the rest call the GI parser, the set-or-query builder and the word
 * mappings directly. A recognised line yields commands or prints one message, while a line the GI
 * parser does not claim returns std::nullopt and prints nothing.
 */
#include "viewer/text_commands/gi_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "translation.hpp"
#include "viewer/text_commands/value_parsers.hpp"

namespace qv::viewer::text_commands {
namespace {

using testing::expect_commands;
using testing::translate;

// Printed when the effect or its state is missing, and also for ":gibberish x", since the colon
// form matches by prefix. A wrong effect or state gets a message that quotes it instead.
constexpr const char* kGiUsage = "Usage: :gi <ssao|ssgi|ssr|off|status> [on|off]\n";

// A setting word without a value becomes a query, and with a value a setter. Values are read but
// not limited to a range: a radius of -5 and an alpha of 5 pass through. Unsigned values stop at
// 4294967295, so 4294967296 prints the usage line. Extra words after the value are ignored.
TEST(GiTextCommands, EveryGiLineYieldsItsCommandsOrPrintsOneLine) {
    // Case matters by word: ":gi ssao ON" is refused, ":ssao-composite OFF" is accepted, and
    // ":ssao-technique GTAO" falls back to technique 0. "gtao" is a form of ssao: on enables ssao
    // and then selects technique 1, while off only disables ssao. Two spellings may share a query
    // yet set through different commands, as ":ssao-temporal-alpha" and ":ao-temporal-alpha" do.
    expect_commands({
        {":gi ssao on", {"GiToggle(\"ssao\", true)"}},
        {"gi ssr 0", {"GiToggle(\"ssr\", false)"}},
        {":gi gtao on", {"GiToggle(\"ssao\", true)", "SetSsaoTechnique(1)"}},
        {":gi gtao off", {"GiToggle(\"ssao\", false)"}},
        {":gi off", {"GiToggle(\"ssao\", false)", "GiToggle(\"ssgi\", false)", "GiToggle(\"ssr\", false)"}},
        {":gi status", {"GiStatus"}},
        {":gi ssgi true extra", {"GiToggle(\"ssgi\", true)"}},
        {":gi ssao ON", {}, "Unknown state 'ON', expected on/off\n"},
        {":gi ssao", {}, kGiUsage},
        {":gi", {}, kGiUsage},
        {":gibberish x", {}, kGiUsage},
        {":gi fog on", {}, "Unknown effect 'fog'\n"},
        {":gi-seed", {"QueryGiSeed"}},
        {":gi-seed 7", {"SetGiSeed(7)"}},
        {":gi-seed -3", {}, "Usage: :gi-seed <u32>\n"},
        {":ssao-technique gtao", {"SetSsaoTechnique(1)"}},
        {":ssao-technique GTAO", {"SetSsaoTechnique(0)"}},
        {":ssao-technique 1", {"SetSsaoTechnique(1)"}},
        {":ssao-technique", {"QuerySsaoTechnique"}},
        {":ssao-radius", {"QuerySsaoRadius"}},
        {":ssao-radius abc", {}, "Usage: :ssao-radius <float>\n"},
        {":ssao-radius -5", {"SetSsaoRadius(-5.0)"}},
        {":ssao-directions", {"QuerySsaoDirections"}},
        {":ssao-directions 16", {"SetSsaoDirections(16)"}},
        {":ssao-directions +16", {"SetSsaoDirections(16)"}},
        {":ssao-directions -1", {}, "Usage: :ssao-directions <u32>\n"},
        {":ssao-directions 4294967296", {}, "Usage: :ssao-directions <u32>\n"},
        {":ssao-composite OFF", {"SetSsaoComposite(false)"}},
        {":ssao-composite yes", {}, "Usage: :ssao-composite <on|off>\n"},
        {":ssao-blur ON", {"SetAoBlur(true)"}},
        {":ao-blur", {"QuerySsaoBlur"}},
        {":ssao-temporal on", {"SetSsaoTemporalEnabled(true)"}},
        {":ssao-temporal", {"QuerySsaoTemporalEnabled"}},
        {":ssao-temporal-alpha 0.2", {"SetSsaoTemporalAlpha(0.2)"}},
        {":ssao-temporal-alpha 5", {"SetSsaoTemporalAlpha(5.0)"}},
        {":ssao-temporal-alpha 0.5 extra", {"SetSsaoTemporalAlpha(0.5)"}},
        {":ao-temporal-alpha", {"QuerySsaoTemporalAlpha"}},
        {":ao-temporal-alpha 0.3", {"SetAoTemporalAlpha(0.3)"}},
        {":ssao-mul 2", {"SetSsaoCompositeMul(2.0)"}},
        {":ssgi-upsigma 2", {"SetSsgiUpsampleSigmaDepth(2.0)"}},
        {":ssgi-upsample-sigma-depth 2", {"SetSsgiUpsampleSigmaDepth(2.0)"}},
        {":ssgi-normexp x", {}, "Usage: :ssgi-upsample-sigma-normal <float>\n"},
        {":ssgi-temporal off", {"SetSsgiTemporalEnabled(false)"}},
        {":ssgi-temporal-alpha", {"QuerySsgiTemporalAlpha"}},
        {":ssgi-steps 8", {"SetSsgiSteps(8)"}},
        {":ssr-max-steps", {"QuerySsrMaxSteps"}},
        {":ssr-thickness 0.1", {"SetSsrThickness(0.1)"}},
        {":ao-weight 0.5", {"SetGiAoWeight(0.5)"}},
        {":ssr-weight", {"QueryGiSsrWeight"}},
        {"ssao-radius 0.8", {"SetSsaoRadius(0.8)"}},
        {":load-ssr-preset", {"LoadSsrPreset"}},
        {":viz gi", {"SetViz(\"gi\")", "QueryGiViz"}},
        {":viz gi ssr", {"SetGiViz(Ssr)"}},
        {"viz gi none extra", {"SetGiViz(None)"}},
        {":viz gi SSR", {}, "Unknown :viz gi mode 'SSR', expected one of none|composite|ao|ssgi|ssr\n"},
    });
    // Not GI words, and nothing else takes them.
    for (const char* line : {"ssao-radius", ":load-ssr-preset now", "ssao-temporal"}) {
        // Two lines are bare words without the argument that the form without a colon needs; the
        // preset line has a word too many.
        SCOPED_TRACE(line);
        std::string printed;
        // std::nullopt differs from a recognised line that yields nothing: ":gi" alone is claimed
        // and prints its usage.
        EXPECT_EQ(parse_gi_command(line, [&printed](std::string_view t) { printed += t; }), std::nullopt);
        EXPECT_FALSE(translate(line).is_command);
        EXPECT_EQ(printed, "");
    }
}

TEST(GiTextCommands, TheSetOrQueryBuildersCarryTheValueAsRead) {
    std::string printed;
    const TextWriter out = [&printed](std::string_view t) { printed += t; };
    // The first builder serves a line without a value, the second receives the number. "nan" reads
    // as a number, so the setter is built and no usage is printed.
    const auto commands = parse_float_or_query(
        ":x nan", "x <f>", [] { return commands::ViewerCmd(commands::cmd::QuerySsaoRadius{}); },
        [](float v) { return commands::ViewerCmd(commands::cmd::SetSsaoRadius{v}); }, out);
    ASSERT_EQ(commands.size(), 1u);
    // NaN is unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(std::get<commands::cmd::SetSsaoRadius>(commands[0]).value));
    EXPECT_EQ(printed, "");
}

TEST(GiTextCommands, WordMappingsAreExactAndNeverFail) {
    // "ON" gives false because this switch knows only lower-case words; an unknown word means off,
    // not an error.
    EXPECT_EQ(commands::diagnostic_text(parse_fog_command(FogWord::Shadow, "ON")), "FogSetShadow(false)");
    EXPECT_EQ(commands::diagnostic_text(parse_fog_command(FogWord::Edges, "true")), "FogEdges(true)");
    // The plural "froxels" selects mode 1; other words, such as "raymarch" on the next line, give
    // mode 0.
    EXPECT_EQ(commands::diagnostic_text(parse_fog_command(FogWord::Mode, "froxels")), "SetFogMode(1)");
    EXPECT_EQ(commands::diagnostic_text(parse_fog_command(FogWord::Mode, "raymarch")), "SetFogMode(0)");
    EXPECT_EQ(commands::diagnostic_text(parse_fog_command(FogWord::Preset, "1")), "FogPreset(1)");
    EXPECT_EQ(commands::diagnostic_text(parse_lit_debug("2")), "SetLitDebug(2)");
    EXPECT_EQ(commands::diagnostic_text(parse_lit_brdf("disney-principled")), "SetLitBrdf(6)");
}

}  // namespace
}  // namespace qv::viewer::text_commands
