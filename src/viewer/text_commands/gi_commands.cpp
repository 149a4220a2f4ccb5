/*
 * Turns the global-illumination lines into viewer commands. The first parser tells a foreign line
 * (no value) from one it handled (a list), so its caller knows whether to try other words. Usage
 * and error messages go to the writer and leave the list empty, so a mistyped line changes
 * nothing. The view parser is entered separately, with tokens already split.
 */
#include "viewer/text_commands/gi_commands.hpp"

#include <string>

#include "viewer/text_commands/value_parsers.hpp"

namespace qv::viewer::text_commands {

namespace {

constexpr std::string_view kGiUsage = "Usage: :gi <ssao|ssgi|ssr|off|status> [on|off]";

// Words are compared in lower case only, so ":gi ssao ON" is answered with "Unknown state 'ON',
// expected on/off".
std::vector<commands::ViewerCmd> parse_gi_switch_line(std::string_view line, const TextWriter& out) {
    const auto tokens = tokens_without_colons(line);
    std::vector<commands::ViewerCmd> commands;
    // Two tokens are complete only for "off" and "status"; an effect without a state, such as ":gi
    // ssao", gets the usage line.
    if (tokens.size() == 2) {
        if (tokens[1] == "off") {
            // A general "off" becomes one toggle per effect, three commands in this order.
            for (std::string_view effect : {"ssao", "ssgi", "ssr"})
                commands.push_back(commands::cmd::GiToggle{std::string(effect), false});
        } else if (tokens[1] == "status") {
            commands.push_back(commands::cmd::GiStatus{});
        } else {
            write_line(out, kGiUsage);
        }
        return commands;
    }
    // Past this check there are at least three tokens, which makes the reads of tokens[1] and
    // tokens[2] below valid.
    if (tokens.size() < 2) {
        write_line(out, kGiUsage);
        return commands;
    }
    const std::string_view effect = tokens[1];
    if (effect != "ssao" && effect != "ssgi" && effect != "ssr" && effect != "gtao") {
        write_line(out, "Unknown effect '" + std::string(effect) + "'");
        return commands;
    }
    const std::string_view state = tokens[2];
    bool on = false;
    if (state == "1" || state == "on" || state == "true") {
        on = true;
    } else if (state != "0" && state != "off" && state != "false") {
        write_line(out, "Unknown state '" + std::string(state) + "', expected on/off");
        return commands;
    }
    // "gtao" is no effect of its own but SSAO with technique 1: ":gi gtao on" gives the ssao
    // toggle and then the technique, while ":gi gtao off" gives just the toggle and leaves the
    // technique as it was.
    if (effect == "gtao") {
        commands.push_back(commands::cmd::GiToggle{"ssao", on});
        if (on) commands.push_back(commands::cmd::SetSsaoTechnique{1});
    } else {
        commands.push_back(commands::cmd::GiToggle{std::string(effect), on});
    }
    return commands;
}

}  // namespace

std::optional<std::vector<commands::ViewerCmd>> parse_gi_command(std::string_view line, const TextWriter& out) {
    if (line.starts_with(":gi") || line.starts_with("gi ")) return parse_gi_switch_line(line, out);
    // The whole line must match, so the preset word followed by an argument is not taken here.
    if (line == ":load-ssr-preset" || line == "load-ssr-preset") {
        std::vector<commands::ViewerCmd> commands;
        commands.push_back(commands::cmd::LoadSsrPreset{});
        return commands;
    }
    return std::nullopt;
}

std::vector<commands::ViewerCmd> parse_gi_viz_command(const std::vector<std::string_view>& tokens, const TextWriter& out) {
    std::vector<commands::ViewerCmd> commands;
    if (tokens.size() == 2) {
        // ":viz gi" alone is the GI view mode the help lists: switched to,
        // then its visualisation reported.
        commands.push_back(commands::cmd::SetViz{"gi"});
        commands.push_back(commands::cmd::QueryGiViz{});
        return commands;
    }
    if (tokens.size() < 2) return commands;
    // Tokens after the mode are ignored.
    if (const auto mode = commands::parse_gi_viz_mode_token(tokens[2])) {
        commands.push_back(commands::cmd::SetGiViz{*mode});
    } else {
        write_line(out, "Unknown :viz gi mode '" + std::string(tokens[2]) +
                            "', expected one of none|composite|ao|ssgi|ssr");
    }
    return commands;
}

}  // namespace qv::viewer::text_commands
