// UTF-8 scanning: header texts of Radiance files, OpenEXR channel names and
// settings read from the environment are Unicode text, trimmed and split by
// Unicode's White_Space property.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::foundation::util {

struct CodePoint {
    char32_t value;
    std::size_t length;  // in bytes
};

// The code point that starts at s[at]; nothing for a malformed, overlong or
// surrogate sequence.
std::optional<CodePoint> decode_utf8_at(std::string_view s, std::size_t at);

bool is_valid_utf8(std::string_view s);

// The text with every maximal invalid UTF-8 sequence replaced by U+FFFD
// (file paths shown as text: they are bytes that need not be UTF-8).
std::string utf8_lossy(std::string_view bytes);

bool is_white_space(char32_t c);

// Malformed bytes count as ordinary characters in both.
std::string_view trim_white_space(std::string_view s);
std::vector<std::string_view> split_white_space(std::string_view s);

// Only A-Z change: settings and adapter names are compared without regard to
// ASCII case, never by locale.
std::string ascii_lower(std::string_view text);

}  // namespace qv::foundation::util
