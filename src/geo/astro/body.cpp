#include "geo/astro/body.hpp"

#include <string>

namespace qv::geo::astro {
namespace {

constexpr std::array<std::string_view, 7> kBodyNames{"sun", "moon", "mercury", "venus", "mars", "jupiter", "saturn"};

// Only ASCII letters fold: a name with other letters never matches, whatever
// the locale says about them.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view body_name(Body body) noexcept { return kBodyNames[static_cast<std::size_t>(body)]; }

AstroResult<Body> parse_body(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = ascii_lower(c);
    for (std::size_t i = 0; i < kBodyNames.size(); ++i) {
        if (folded == kBodyNames[i]) return kBodies[i];
    }
    return unexpected(AstroError::unsupported_body(std::string(name)));
}

}  // namespace qv::geo::astro
