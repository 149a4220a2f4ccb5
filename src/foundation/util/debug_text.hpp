// Quoting of texts in the engine's debug forms: double quotes around the text,
// with quotes, backslashes and control characters escaped.
#pragma once

#include <string>
#include <string_view>

namespace qv::foundation::util {

std::string debug_quote(std::string_view text);

}  // namespace qv::foundation::util
