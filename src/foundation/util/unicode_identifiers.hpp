// Unicode's identifier classes (XID_Start, XID_Continue), for the source
// languages the engine reads that accept Unicode identifiers. Kept apart
// from unicode_text.hpp, which most of the engine includes.
#pragma once

namespace qv::foundation::util {

bool is_identifier_start(char32_t c) noexcept;
bool is_identifier_part(char32_t c) noexcept;

}  // namespace qv::foundation::util
