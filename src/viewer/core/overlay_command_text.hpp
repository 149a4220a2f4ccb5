// Texts the overlay commands print: a flag as "true" or "false", and a list
// of layer ids in debug form, "[2, 1, 3]".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::viewer {

inline const char* flag_text(bool value) { return value ? "true" : "false"; }

inline std::string id_list_text(const std::vector<std::uint32_t>& ids) {
    std::string s = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) s += (i ? ", " : "") + std::to_string(ids[i]);
    return s + "]";
}

}  // namespace qv::viewer
