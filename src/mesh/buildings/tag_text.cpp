/*
 * Normalises tag text with ASCII tests written out, so the results do not depend on the C locale.
 */
#include "mesh/buildings/tag_text.hpp"

namespace qv::mesh::buildings {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Returns a view into the caller's characters, which must outlive it; text of spaces alone becomes
// empty.
std::string_view trim_ascii_space(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace qv::mesh::buildings
