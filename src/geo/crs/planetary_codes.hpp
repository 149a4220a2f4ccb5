// The planetary codes the CRS layer knows: the IAU 2015 Moon and Mars
// systems it supports, the west-positive (planetographic) Mars systems it
// refuses by name, and its own body-fixed Cartesian frames. One table, so
// that parsing, labelling and the transformation gate agree on every code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::geo::crs {

enum class IauCodeClass : std::uint8_t {
    SupportedMoon,
    SupportedMars,
    WestPositiveMars,  // planetographic, longitudes growing west: refused
    Unknown,
};

IauCodeClass classify_iau_code(std::uint32_t code);

// The body-fixed frames (authority "QUARVEX"): 301 the Moon, 499 Mars.
inline constexpr std::uint32_t kMoonBodyFixedCode = 301;
inline constexpr std::uint32_t kMarsBodyFixedCode = 499;

// "unsupported IAU:{code} Mars planetographic/ographic west-positive CRS;
// RURIZI supports planetocentric +East only", the code as the caller holds it.
std::string west_positive_iau_message(std::string_view code);

}  // namespace qv::geo::crs
