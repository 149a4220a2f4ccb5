#include "foundation/util/message_values.hpp"

#include <cstdio>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::foundation::util {

std::string message_value(float value) { return plain_number(value); }
std::string message_value(double value) { return plain_number(value); }
std::string message_value(std::int64_t value) { return std::to_string(value); }
std::string message_value(std::uint64_t value) { return std::to_string(value); }

std::string message_quoted(std::string_view text) {
    // The debug quoting escapes C0 controls and DEL and keeps UTF-8 as it
    // is; the C1 controls (U+0080 to U+009F, 0xC2 0x80 to 0xC2 0x9F) are
    // escaped here as well, since a message may reach a terminal.
    const std::string quoted = debug_quote(text);
    std::string out;
    out.reserve(quoted.size());
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        const auto lead = static_cast<unsigned char>(quoted[i]);
        const auto next = i + 1 < quoted.size() ? static_cast<unsigned char>(quoted[i + 1]) : 0u;
        if (lead == 0xC2 && next >= 0x80 && next <= 0x9F) {
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u{%x}", next);
            out += buf;
            ++i;
        } else {
            out.push_back(quoted[i]);
        }
    }
    return out;
}

std::string message_pair(std::int64_t first, std::int64_t second) {
    return "(" + std::to_string(first) + ", " + std::to_string(second) + ")";
}

std::string message_dimensions(std::initializer_list<std::uint64_t> dimensions) {
    std::string out = "[";
    for (const std::uint64_t d : dimensions) {
        if (out.size() > 1) out += ", ";
        out += std::to_string(d);
    }
    return out + "]";
}

}  // namespace qv::foundation::util
