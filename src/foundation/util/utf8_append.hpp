// Writing one code point as UTF-8, for the readers that decode \u escapes.
#pragma once

#include <string>

namespace qv::foundation::util {

// Appends the UTF-8 bytes of `c`, which must be a scalar value (not a
// surrogate) no greater than U+10FFFF.
void append_utf8(std::string& out, char32_t c);

}  // namespace qv::foundation::util
