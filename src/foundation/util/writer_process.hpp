// The process ids writers put in the names of their private files and
// folders, read back: a name's id, and whether that process is gone, so the
// next writer to the same target can remove what a killed one left.
#pragma once

#include <optional>
#include <string_view>

namespace qv::foundation::util {

// The decimal process id at the start of `text` (at least one digit, no
// sign, within the range of a pid) and the rest of `text` after it.
struct LeadingPid {
    long pid = 0;
    std::string_view rest;
};
std::optional<LeadingPid> leading_pid(std::string_view text) noexcept;

// True only when no process of that id exists (a process of another user
// still counts as existing). Never true for this process.
bool process_is_gone(long pid) noexcept;

// Whether `text` is exactly `count` lowercase hexadecimal digits.
bool is_hex_digits(std::string_view text, std::size_t count) noexcept;

}  // namespace qv::foundation::util
