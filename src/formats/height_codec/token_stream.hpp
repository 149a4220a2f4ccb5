// The byte form of a layer's tokens: unsigned LEB128 codes, with one code for
// nodata, one for a raw float (its four bytes follow) and a run code for four
// or more equal tokens. This byte string is what a rANS layer compresses.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/height_codec/qvxz_error.hpp"

namespace qv::formats::height_codec {

inline constexpr std::uint32_t CODE_NODATA = 0;
inline constexpr std::uint32_t CODE_RAW = 1;
inline constexpr std::uint32_t CODE_RUN = 2;
inline constexpr std::uint32_t kFirstTokenCode = 3;
inline constexpr std::size_t kMinRunLength = 4;

namespace predict {

// The canonical writer: greedy runs of four or more equal non-raw tokens,
// single codes otherwise. The tokens are assumed well formed (every raw
// escape followed by its payload word); the layer writer checks that first.
std::vector<std::uint8_t> write_token_bytes(std::span<const std::uint32_t> tokens);
// The same with runs only from `min_run` equal tokens on (at least four,
// what a reader accepts; kNoRuns writes every token as its own code). Every
// choice reads back as the same tokens: shorter runs cost three bytes of
// rarely used values where single codes would repeat a common one, so which
// is smaller depends on the layer.
inline constexpr std::size_t kNoRuns = static_cast<std::size_t>(-1);
std::vector<std::uint8_t> write_token_bytes(std::span<const std::uint32_t> tokens, std::size_t min_run);

// Appends `value` as an unsigned LEB128 number, minimally encoded (what the
// reader below accepts).
void write_unsigned_leb128(std::vector<std::uint8_t>& out, std::uint32_t value);

// Reads one unsigned LEB128 number at `at` (moved past it): nothing, or the
// reason it is not a valid u32 ("truncated unsigned LEB128", ...).
const char* read_unsigned_leb128(std::span<const std::uint8_t> bytes, std::size_t& at, std::uint32_t& value);

// The tokens of exactly `expected_samples` samples, or the reason the bytes
// are not a valid stream for them.
QvxzResult<std::vector<std::uint32_t>> unpack_residual_tokens(std::span<const std::uint8_t> bytes,
                                                              std::uint32_t expected_samples);

}  // namespace predict

}  // namespace qv::formats::height_codec
