// Reading one request line into its command and the buffered members. The
// reader streams the text once, front to back, so the first fault in text
// order is the one reported, with the byte column at which it was found;
// nesting is tracked with an explicit stack, never by recursing, and is
// bounded at kMaxRequestNesting levels. Members are buffered as the places
// their values start in the text: a request holds nothing but its line until
// its members are decoded, and a decoder reads a value again (a list or a
// record one element at a time) only when it needs it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/result.hpp"
#include "foundation/json/json_value.hpp"
#include "foundation/json/text_reader.hpp"

namespace qv::viewer::ipc::protocol {

inline constexpr std::size_t kMaxRequestNesting = 127;

// A member value as buffered: its name (in the object form) and the offset
// just past the name's closing quote, the offset of its value's first byte,
// and, for an array, its number of elements (so a list decoded from the text
// is allocated once).
struct BufferedMember {
    std::string name;
    std::size_t name_end = 0;
    std::size_t at = 0;
    std::size_t elements = 0;
};

// What of a command's members is worth buffering: the positions its array
// form can fill and the names it declares (`kAnyCommand`: some command
// declares). The rest is only checked (and, in the array form, counted), so
// a line of many values the command cannot use costs nothing but its text.
inline constexpr std::size_t kAnyCommand = static_cast<std::size_t>(-1);

struct MemberShape {
    std::size_t (*positions)(std::size_t command);
    bool (*declares)(std::size_t command, std::string_view name);
};

struct RequestEnvelope {
    std::size_t command = 0;
    // Object: the members but "cmd" that the command may declare, in arrival
    // order, a name at most twice (the second is already a duplicate); array:
    // the elements after the tag, up to the command's positions.
    foundation::json::Kind form = foundation::json::Kind::Object;
    std::vector<BufferedMember> members;
    // The array form's number of elements after the tag.
    std::size_t elements = 0;
    // Where the value ended; only whitespace may follow it.
    std::size_t end = 0;
};

// Fails with the full text, "<fault> at line 1 column N".
Result<RequestEnvelope, std::string> read_request_envelope(std::string_view text, const MemberShape& shape);

// How request lines are read: the texts and places of their syntax faults
// and their nesting limit; a decoder reads a buffered member again with it.
const foundation::json::Syntax& request_syntax();

// Nothing when only whitespace follows `end`, else the trailing-characters
// text with its column.
std::optional<std::string> trailing_fault(std::string_view text, std::size_t end);

}  // namespace qv::viewer::ipc::protocol
