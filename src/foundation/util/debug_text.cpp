/*
 * Builds the quoted form in one pass over the bytes, with short escapes for the common cases and a
 * hex form for other control characters.
 */
#include "foundation/util/debug_text.hpp"

#include <cstdio>

namespace qv::foundation::util {

std::string debug_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the c < 0x20
        // test below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out.push_back(ch);  // printable ASCII and UTF-8 bytes stay as they are
                }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace qv::foundation::util
