/*
 * Stops at the first byte outside tab and 0x20 to 0x7e; an empty value passes.
 */
#include "geo/http/header_value.hpp"

namespace qv::geo::http {

bool is_visible_ascii_or_tab(std::string_view value) {
    for (unsigned char c : value) {
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    }
    return true;
}

}  // namespace qv::geo::http
