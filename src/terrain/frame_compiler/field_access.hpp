// Member access shared by every reader of scene and payload members. A
// missing member is named by its bare key; a member of the wrong type by the
// name the caller passes (a dotted path for nested members, such as
// "clipmap.ring_count").
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"
#include "terrain/frame_compiler/canonical_json.hpp"

namespace qv::terrain::frame_compiler {

// The member, or "compiled frame missing field '{}'" (the key). A value
// that is not an object has no members.
Result<const Json*> get_field(const Json& object, std::string_view key);

// An unsigned integer, or "compiled frame field '{}' must be a non-negative
// integer" (the name): negative integers and doubles (5.0 included) fail.
Result<std::uint64_t> as_u64(const Json& value, std::string_view name);

// Any number as a double (an integer converted to the nearest double), or
// "compiled frame field '{}' must be a number" (the name).
Result<double> as_f64(const Json& value, std::string_view name);

// True for an unsigned integer, also when held in the signed form.
bool is_unsigned_integer(const Json& value);

// The member read as an unsigned integer or a number; a missing member or a
// wrong type fails as above.
Result<std::uint64_t> u64_field(const Json& object, std::string_view key, std::string_view name);
Result<double> f64_field(const Json& object, std::string_view key, std::string_view name);

// A plain message as the error value of these readers.
Error frame_error(std::string message);

}  // namespace qv::terrain::frame_compiler

// Declares `var` holding the value of a result expression, or returns the
// expression's error from the enclosing function.
#define QV_FC_ASSIGN(var, expr)                                         \
    auto var##_result_ = (expr);                                        \
    if (!var##_result_) return ::qv::unexpected(std::move(var##_result_).error()); \
    auto var = std::move(*var##_result_)
