/*
 * Sorts IAU codes into supported Moon, supported Mars, west-positive Mars and unknown by looking
 * them up in three fixed tables, and words the refusal of a west-positive code.
 */
#include "geo/crs/planetary_codes.hpp"

#include <algorithm>
#include <array>

namespace qv::geo::crs {

namespace {

// The array size must grow with the list: too small does not compile, too large adds zero entries
// that would make code 0 match.
constexpr std::array<std::uint32_t, 5> kMoonCodes{30100, 30110, 30115, 30130, 30135};
constexpr std::array<std::uint32_t, 10> kMarsCodes{49900, 49902, 49910, 49912, 49915,
                                                   49917, 49930, 49932, 49935, 49937};
constexpr std::array<std::uint32_t, 5> kWestPositiveMarsCodes{49901, 49911, 49916, 49931, 49936};

template <std::size_t N>
bool listed(const std::array<std::uint32_t, N>& codes, std::uint32_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

// The tables share no code, so the order of the tests does not matter: 49902 is SupportedMars,
// 49901 WestPositiveMars.
IauCodeClass classify_iau_code(std::uint32_t code) {
    if (listed(kMarsCodes, code)) return IauCodeClass::SupportedMars;
    if (listed(kWestPositiveMarsCodes, code)) return IauCodeClass::WestPositiveMars;
    if (listed(kMoonCodes, code)) return IauCodeClass::SupportedMoon;
    return IauCodeClass::Unknown;
}

std::string west_positive_iau_message(std::string_view code) {
    return "unsupported IAU:" + std::string(code) +
           " Mars planetographic/ographic west-positive CRS; RURIZI supports planetocentric +East only";
}

}  // namespace qv::geo::crs
