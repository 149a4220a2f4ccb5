// The seven solar-system bodies whose places in the sky the astronomy code
// computes, in the order every list of them follows (the observation
// snapshot, the night-sky overlay). Their lower-case names are what Python
// callers pass and what the snapshot's readers see.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "geo/astro/astro_error.hpp"

namespace qv::geo::astro {

enum class Body : std::uint8_t { Sun, Moon, Mercury, Venus, Mars, Jupiter, Saturn };

inline constexpr std::array<Body, 7> kBodies{Body::Sun,  Body::Moon,    Body::Mercury, Body::Venus,
                                             Body::Mars, Body::Jupiter, Body::Saturn};

// "sun", "moon", "mercury", "venus", "mars", "jupiter", "saturn".
std::string_view body_name(Body body) noexcept;

// The body of that name, ASCII letters compared without case ("SUN" is the
// Sun). Any other name is UnsupportedBody carrying the name exactly as given.
AstroResult<Body> parse_body(std::string_view name);

}  // namespace qv::geo::astro
