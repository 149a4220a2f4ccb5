// The shape of one typed command line: its normal form (trimmed, with the
// command word lower-cased), its tokens, how a command word is recognised,
// and the number and switch syntaxes of the arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::viewer::text_commands {

// Where the language writes what it prints: each call is one whole piece of
// text, line feeds included.
using TextWriter = std::function<void(std::string_view text)>;

// Writes the line and its line feed as one piece.
void write_line(const TextWriter& out, std::string_view line);

// Full Unicode lower-casing (not by locale): "SKY" and "Sky" both give
// "sky", "İ" gives "i̇".
std::string unicode_lower(std::string_view text);

// The line trimmed of white space, its command word (everything up to the
// first white-space character) lower-cased and joined again with the rest,
// which keeps its letter case and the separating character.
std::string normalise_command_line(std::string_view line);

// The line's maximal runs of non-white-space characters.
std::vector<std::string_view> command_tokens(std::string_view line);
// The same after every leading ':' is removed (":viz gi" gives "viz", "gi").
std::vector<std::string_view> tokens_without_colons(std::string_view line);
// Token `position` (1 is the command word), if the line has that many.
std::optional<std::string_view> command_token(std::string_view line, std::size_t position);

// The usual recognition of a command word W: the line begins with ":W" (a
// plain prefix) or with "W " (the bare form needs an argument).
bool names_word(std::string_view line, std::string_view word);

// A decimal number read as the nearest 32-bit float: optional sign, digits
// with an optional point (not missing on both sides), optional exponent;
// or inf, infinity, nan in any letter case with an optional sign.
std::optional<float> read_decimal(std::string_view token);
// The same syntax, read as the nearest 64-bit float.
std::optional<double> read_decimal_f64(std::string_view token);
// An optional single '+' and decimal digits only, at most 4294967295.
std::optional<std::uint32_t> read_unsigned(std::string_view token);
// "1", "on", "true" are on and "0", "off", "false" off, letters in any
// ASCII case; every other token is unreadable.
std::optional<bool> read_switch(std::string_view token);
// "1", "on" and "true" exactly are on; every other token is off.
bool read_lenient_switch(std::string_view token);

// Token 2 read as a decimal number or an unsigned integer; nothing when it
// is missing or unreadable.
std::optional<float> parse_f32(std::string_view line);
std::optional<std::uint32_t> parse_u32(std::string_view line);

}  // namespace qv::viewer::text_commands
