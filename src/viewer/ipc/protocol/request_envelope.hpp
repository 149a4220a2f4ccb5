// Reading one request line into its command and the buffered members. The
// reader streams the text once, front to back, so the first fault in text
// order is the one reported, with the byte column at which it was found;
// nesting is tracked with an explicit stack, never by recursing, and is
// bounded at kMaxRequestNesting levels.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/core/result.hpp"
#include "foundation/json/json_value.hpp"

namespace qv::viewer::ipc {

inline constexpr std::size_t kMaxRequestNesting = 127;

struct RequestEnvelope {
    std::size_t command = 0;
    // An object (every member but "cmd", in arrival order) or an array
    // (every element after the tag).
    json::Value members;
    // Where the value ended; only whitespace may follow it.
    std::size_t end = 0;
};

// Fails with the full text, "<fault> at line 1 column N".
Result<RequestEnvelope, std::string> read_request_envelope(std::string_view text);

// Nothing when only whitespace follows `end`, else the trailing-characters
// text with its column.
std::optional<std::string> trailing_fault(std::string_view text, std::size_t end);

}  // namespace qv::viewer::ipc
