// A span's code point as the span pipeline reads it: its value and where
// it starts in the span's text.
#pragma once

#include <cstdint>

namespace qv::text::shaping {

struct SpanCodePoint {
    char32_t value = 0;
    std::uint32_t offset = 0;  // from the span start
};

}  // namespace qv::text::shaping
