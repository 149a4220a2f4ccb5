// Which header values are looked into at all: a value holding control
// characters or bytes beyond ASCII is treated as if the header were absent,
// so nothing a server smuggles into one reaches a message or a record.
#pragma once

#include <string_view>

namespace qv::geo::http {

// True when every byte is visible ASCII, a blank or a tab.
bool is_visible_ascii_or_tab(std::string_view value);

}  // namespace qv::geo::http
