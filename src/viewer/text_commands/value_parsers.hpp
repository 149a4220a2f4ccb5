// The argument parsers that command words share. The set-or-query builders
// read token 2 of a line: missing asks the current value, readable sets it,
// unreadable prints the word's usage line and yields nothing. The word
// mappings turn an argument word into a value and never fail.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/text_commands/line_syntax.hpp"

namespace qv::viewer::text_commands {

using QueryCommand = commands::ViewerCmd (*)();
using FloatSetter = commands::ViewerCmd (*)(float);
using U32Setter = commands::ViewerCmd (*)(std::uint32_t);
using BoolSetter = commands::ViewerCmd (*)(bool);

// The usage line is "Usage: :" followed by the usage text.
std::vector<commands::ViewerCmd> parse_float_or_query(std::string_view line, std::string_view usage, QueryCommand query,
                                            FloatSetter set, const TextWriter& out);
std::vector<commands::ViewerCmd> parse_u32_or_query(std::string_view line, std::string_view usage, QueryCommand query,
                                          U32Setter set, const TextWriter& out);
std::vector<commands::ViewerCmd> parse_bool_or_query(std::string_view line, std::string_view usage, QueryCommand query,
                                           BoolSetter set, const TextWriter& out);

// The fog words that take a word argument. The switches are on exactly for
// "1", "true" or "on" (so "ON" is off); the mode is froxels for "1", "fx"
// or "froxels" and ray marching for any other word ("froxel" included);
// the preset is 0 for "0" or "low", 1 for "1", "med" or "medium", else 2.
enum class FogWord { Shadow, Half, Edges, Mode, Preset };
commands::ViewerCmd parse_fog_command(FogWord word, std::string_view argument);

// The lighting debug view: 1 for "1", "rough" or "smoke", 2 for "2" or
// "ndf", 0 for any other word.
commands::ViewerCmd parse_lit_debug(std::string_view argument);
// The lighting model a word names (brdf_model.hpp), and Cook-Torrance GGX
// for every other word.
commands::ViewerCmd parse_lit_brdf(std::string_view argument);

}  // namespace qv::viewer::text_commands
