// The canonical JSON form of compiled frames. A frame is identified by the
// exact bytes of its canonical text and by SHA-256 hashes of canonical
// bytes, and a stored frame is accepted back only when it rebuilds byte for
// byte, so every rule here is part of the stored format:
// - integers stay integers and doubles stay doubles (1 and 1.0 differ);
// - object members are written in byte order of their keys;
// - doubles are written from their shortest round-trip digits, in plain
//   notation for decimal exponents -5 to 15 (always with a point: 1.0,
//   1000000000000000.0, 0.00001) and in exponent notation otherwise
//   (1e+16, 1e-6); negative zero is written as 0.0;
// - no whitespace, and only the escapes JSON requires.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::terrain::frame_compiler {

// Objects of this type keep their members ordered by the keys' bytes, and
// hold integers (unsigned, negative) apart from doubles.
using Json = nlohmann::json;

// The canonical form: non-negative integers in the unsigned form, negative
// zero made positive, every object rebuilt in key order. A NaN or infinite
// double anywhere fails with "non-finite number in canonical JSON".
Result<Json> normalize_value(const Json& value);

// The compact text of the canonical form. Errors: the normalization's, or
// "canonical JSON serialization failed" caused by the writer's error.
Result<std::string> canonical_json_bytes(const Json& value);
// The same bytes, checked to be UTF-8 ("canonical JSON is not UTF-8: {}").
Result<std::string> canonical_json_string(const Json& value);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The text of one finite double in the canonical number form.
std::string canonical_double_text(double value);

// Writes an already normalized value compactly; the error is the writer's
// own message (a value with no JSON form, such as binary data).
Result<std::string> write_compact_json(const Json& value);

// Describes the first byte sequence that is not UTF-8; nothing when the
// text is UTF-8 throughout.
std::optional<std::string> utf8_fault(std::string_view text);

// Reads JSON text. A number without fraction and exponent is an unsigned
// integer when it fits 64 bits and a negative integer when it fits a signed
// 64-bit integer; every other number, -0 included, is a double. A key given
// twice keeps its last value. The error is the reader's own message, or the
// nesting fault of a text nesting deeper than foundation::util::json::kMaxNestingDepth
// levels once placed `enclosing_levels` deep in a larger value.
Result<Json> parse_json_text(std::string_view text, std::size_t enclosing_levels = 0);

}  // namespace qv::terrain::frame_compiler
