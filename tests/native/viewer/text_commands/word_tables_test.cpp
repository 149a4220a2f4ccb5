// The console, the help and the command line read their choice words from
// one table each: every word a table holds selects its mode at the console,
// and the help lists each mode's name, in the table's order.
#include <gtest/gtest.h>

#include <string>

#include "viewer/commands/brdf_model.hpp"
#include "viewer/commands/viz_mode.hpp"
#include "viewer/text_commands/command_summary.hpp"
#include "translation.hpp"

namespace qv::viewer::text_commands {
namespace {

using testing::translate;

TEST(WordTables, EveryBrdfWordSelectsItsModelAndTheHelpNamesEachModel) {
    std::string names;
    for (const commands::BrdfModelWords& words : commands::kBrdfModelWords) {
        names += (names.empty() ? "" : "|") + std::string(words.name);
        const std::string model = "SetLitBrdf(" + std::to_string(words.model) + ")";
        EXPECT_EQ(translate(":brdf " + std::string(words.name)).commands, std::vector<std::string>{model});
        for (std::string_view other : words.others) {
            if (!other.empty()) {
                EXPECT_EQ(translate(":brdf " + std::string(other)).commands, std::vector<std::string>{model});
            }
        }
    }
    EXPECT_EQ(names, "lambert|phong|ggx|disney");
    EXPECT_NE(command_summary().find("  :brdf <" + names + ">\n"), std::string_view::npos);
    EXPECT_EQ(commands::brdf_model_named("Lambert"), std::nullopt);  // words compare exactly
}

TEST(WordTables, TheHelpListsTheVizWordsTheConsoleReads) {
    std::string names;
    for (const commands::VizModeWords& words : commands::kVizModeWords) {
        names += (names.empty() ? "" : "|") + std::string(words.name);
        EXPECT_TRUE(translate(":viz " + std::string(words.name)).is_command) << words.name;
    }
    EXPECT_EQ(names, "material|normal|depth|gi|lit");
    EXPECT_NE(command_summary().find("  :viz <" + names + ">"), std::string_view::npos);
}

}  // namespace
}  // namespace qv::viewer::text_commands
