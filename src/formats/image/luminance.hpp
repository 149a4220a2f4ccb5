// Reducing colour to grey: Rec. 709 luminance weights in 15-bit fixed point
// (the ones libpng uses), applied to the values as encoded, so that a colour
// becomes the same grey whatever the file format it came in.
#pragma once

#include <cstdint>

namespace qv::formats::image {

inline constexpr std::uint32_t kLumaRed = 6968;
inline constexpr std::uint32_t kLumaGreen = 23434;
inline constexpr std::uint32_t kLumaBlue = 2366;  // the three sum to 32768

// Of 16-bit red, green and blue at rgb[0..2].
inline std::uint16_t luminance16(const std::uint16_t* rgb) {
    return static_cast<std::uint16_t>((kLumaRed * rgb[0] + kLumaGreen * rgb[1] + kLumaBlue * rgb[2] + 16384u) >> 15);
}

// Of 8-bit red, green and blue at rgb[0..2], widened to 16 bits.
inline std::uint16_t luminance16(const std::uint8_t* rgb) {
    const std::uint16_t wide[3] = {static_cast<std::uint16_t>(rgb[0] * 257u), static_cast<std::uint16_t>(rgb[1] * 257u),
                                   static_cast<std::uint16_t>(rgb[2] * 257u)};
    return luminance16(wide);
}

}  // namespace qv::formats::image
