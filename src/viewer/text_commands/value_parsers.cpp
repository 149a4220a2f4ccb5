/*
 * Maps argument words to commands in two ways. The three setting parsers share set_or_query and
 * differ in the value type and reader they hand it: a missing argument asks, an unreadable one
 * prints the usage, a readable one sets. The fog, debug and BRDF parsers take the argument itself
 * and give a command for any word, falling back to a default value without printing.
 */
#include "viewer/text_commands/value_parsers.hpp"

#include <optional>
#include <string>

#include "viewer/commands/brdf_model.hpp"

namespace qv::viewer::text_commands {

namespace {

template <class Value, class Read, class Set>
std::vector<commands::ViewerCmd> set_or_query(std::string_view line, std::string_view usage, QueryCommand query, Set set,
                                    Read read, const TextWriter& out) {
    std::vector<commands::ViewerCmd> commands;
    const auto token = command_token(line, 2);
    if (!token) {
        commands.push_back(query());
        return commands;
    }
    const std::optional<Value> value = read(*token);
    // Asks whether a value was read, not what it is, so "0" and "off" still reach the setter as 0
    // and false.
    if (!value) {
        write_line(out, "Usage: :" + std::string(usage));
        return commands;
    }
    commands.push_back(set(*value));
    return commands;
}

}  // namespace

std::vector<commands::ViewerCmd> parse_float_or_query(std::string_view line, std::string_view usage, QueryCommand query,
                                            FloatSetter set, const TextWriter& out) {
    return set_or_query<float>(line, usage, query, set, read_decimal, out);
}

std::vector<commands::ViewerCmd> parse_u32_or_query(std::string_view line, std::string_view usage, QueryCommand query,
                                          U32Setter set, const TextWriter& out) {
    return set_or_query<std::uint32_t>(line, usage, query, set, read_unsigned, out);
}

std::vector<commands::ViewerCmd> parse_bool_or_query(std::string_view line, std::string_view usage, QueryCommand query,
                                           BoolSetter set, const TextWriter& out) {
    return set_or_query<bool>(line, usage, query, set, read_switch, out);
}

commands::ViewerCmd parse_fog_command(FogWord word, std::string_view argument) {
    switch (word) {
        case FogWord::Shadow: return commands::cmd::FogSetShadow{read_lenient_switch(argument)};
        case FogWord::Half: return commands::cmd::FogHalf{read_lenient_switch(argument)};
        case FogWord::Edges: return commands::cmd::FogEdges{read_lenient_switch(argument)};
        case FogWord::Mode:
            return commands::cmd::SetFogMode{argument == "1" || argument == "fx" || argument == "froxels" ? 1u : 0u};
        case FogWord::Preset: {
            // Starts at 2, so every word but those below gives preset 2: "high" does, and so does
            // "Low", since matching is exact.
            std::uint32_t preset = 2;
            if (argument == "0" || argument == "low") preset = 0;
            if (argument == "1" || argument == "med" || argument == "medium") preset = 1;
            return commands::cmd::FogPreset{preset};
        }
    }
    // Reached only by a value outside the enumerators, as each case above returns.
    return commands::cmd::FogPreset{2};
}

commands::ViewerCmd parse_lit_debug(std::string_view argument) {
    // Words outside the two groups below, "0" among them, keep mode 0.
    std::uint32_t mode = 0;
    if (argument == "1" || argument == "rough" || argument == "smoke") mode = 1;
    if (argument == "2" || argument == "ndf") mode = 2;
    return commands::cmd::SetLitDebug{mode};
}

commands::ViewerCmd parse_lit_brdf(std::string_view argument) {
    // An unknown name gives the fallback model, with nothing printed to tell it from a chosen one.
    return commands::cmd::SetLitBrdf{commands::brdf_model_named(argument).value_or(commands::kFallbackBrdfModel)};
}

}  // namespace qv::viewer::text_commands
