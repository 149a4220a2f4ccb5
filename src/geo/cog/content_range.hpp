// The decimal numbers of HTTP range answers: a 206 answer names the bytes it
// carries in its Content-Range header ("bytes 0-99/1000"), and the reader
// checks them against what it asked for before trusting the body.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::geo::cog {

// Digits 0-9 only (no sign, no blanks), at least one, fitting in 64 bits.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

struct ContentRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // inclusive
    std::uint64_t total = 0;
    bool operator==(const ContentRange&) const = default;
};

// "bytes START-END/TOTAL", the unit compared without case. An unknown total
// ("*"), a doubled blank after the unit or a signed number make the header
// unparseable: the reader must know exactly which bytes of which file came.
std::optional<ContentRange> parse_content_range(std::string_view value);

// A Content-Length value: visible ASCII or tab only, an optional leading
// plus sign, then digits that fit in 64 bits (blanks around it allowed).
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace qv::geo::cog
