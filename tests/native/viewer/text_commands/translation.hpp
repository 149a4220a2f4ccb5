// What one typed line became, in a form tests compare: refused with its
// text, no command, or the commands' diagnostic forms; and what the
// language printed meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/text_commands/text_command.hpp"

namespace qv::viewer::text_commands::testing {

struct Translation {
    std::optional<std::string> rejected;
    bool is_command = false;
    std::vector<std::string> commands;
    std::string printed;
};

inline Translation translate(std::string_view line) {
    Translation t;
    auto outcome = translate_text_command(line, [&t](std::string_view text) { t.printed += text; });
    if (!outcome) {
        t.rejected = outcome.error().message();
        return t;
    }
    if (!*outcome) return t;
    t.is_command = true;
    for (const commands::ViewerCmd& command : **outcome) t.commands.push_back(commands::diagnostic_text(command));
    return t;
}

// A line that is a command: what it yields and prints.
struct CommandCase {
    const char* line;
    std::vector<std::string> commands;
    const char* printed = "";
};

inline void expect_commands(const std::vector<CommandCase>& cases) {
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.line);
        const auto t = translate(c.line);
        EXPECT_FALSE(t.rejected) << *t.rejected;
        EXPECT_TRUE(t.is_command);
        EXPECT_EQ(t.commands, c.commands);
        EXPECT_EQ(t.printed, c.printed);
    }
}

}  // namespace qv::viewer::text_commands::testing
