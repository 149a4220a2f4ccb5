// The value readers of the contract text: a key/value line, quoted strings
// and arrays of them (no escapes: a contract text never needs one), dotted
// symbols, positive counts, single-precision numbers and named ranges. Each
// returns its value or the one error that ends the read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shader_check/contract/contract.hpp"
#include "shader_check/contract/contract_error.hpp"

namespace qv::shader_check::contract {

// A trimmed line split at its first "=", both pieces trimmed.
ContractResult<std::pair<std::string_view, std::string_view>> key_value(std::string_view line);

// "…" without escapes; the inside may be empty.
ContractResult<std::string> parse_string(std::string_view value);

// ["…", "…"]: items split at commas outside quotes, each a quoted string.
ContractResult<std::vector<std::string>> parse_string_array(std::string_view value);

// A string array whose items are nonempty after trimming and all distinct.
ContractResult<std::vector<std::string>> parse_unique_strings(std::string_view value);

// ASCII letters, digits, "." and "_"; `what` names the thing read.
ContractResult<std::string> parse_symbol(std::string_view text, std::string_view what);

// A decimal count of at least 1 that fits 32 bits.
ContractResult<std::uint32_t> positive_u32(std::string_view text, std::string_view what);

// An unsigned 32-bit decimal ("+" allowed); the error is the number-reading
// message ("invalid digit found in string", …).
ContractResult<std::uint32_t> read_u32(std::string_view text);
// A signed 32-bit decimal, likewise.
ContractResult<std::int32_t> read_i32(std::string_view text);

// A decimal number, "inf", "infinity" or "nan" (any case) rounded to the
// nearest single-precision float; the error is "invalid float literal" or
// "cannot parse float from empty string".
ContractResult<float> read_f32(std::string_view text);

// A named range of finite ordered bounds, allow_nan false.
ContractResult<RangeContract> range(std::string_view name, std::string_view min, std::string_view max);

// One line of a contract or ledger text that holds something: its number
// (every line counts, from 1) and its text cut at the first "#" and trimmed.
struct ContentLine {
    std::size_t number = 0;
    std::string_view text;
};

// The text split at "\n" (a "\r" ending a line dropped), without its
// empty and comment-only lines.
std::vector<ContentLine> content_lines(std::string_view text);

// The text split at every occurrence of `separator`; empty pieces remain.
std::vector<std::string_view> split_all(std::string_view text, char separator);

}  // namespace qv::shader_check::contract
