// Reading a whole font file: regular files only, opened without blocking,
// refused before reading when larger than any font needs to be.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/result.hpp"
#include "text/font/font_collection.hpp"

namespace qv::text::font {

// Font files are tens of megabytes; a larger file is refused before a byte
// of it is read.
inline constexpr std::uint64_t kMaxFontFileBytes = 256ull << 20;

struct FontFileError {
    int code = 0;       // the system's errno, 0 for a refusal of our own
    std::string text;   // the system's text, or ours
};

Result<FontBytes, FontFileError> read_font_file(const std::string& path);

}  // namespace qv::text::font
