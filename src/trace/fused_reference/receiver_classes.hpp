// What each pixel of a fused reference render shows and whether the sun
// reaches it: the proxy kind as the fused hit kind, and a shadow class from
// the light the surface returns per unit of sun cosine and reflectance,
// judged against the bright end of the image (a shadowed surface returns
// far less than half of what the well-lit ones do).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "trace/hybrid/fused_reference_output.hpp"

namespace qv::trace::fused_reference {

// The fused hit kinds a receiver class is written as.
inline constexpr std::uint8_t kReceiverMiss = 0;
inline constexpr std::uint8_t kReceiverTerrain = 3;
inline constexpr std::uint8_t kReceiverSplat = 4;
inline constexpr std::uint8_t kReceiverLidar = 5;

// Shadow classes.
inline constexpr std::int8_t kShadowUnclassified = -1;
inline constexpr std::int8_t kShadowLit = 0;
inline constexpr std::int8_t kShadowed = 1;

struct ReceiverClasses {
    std::vector<std::uint8_t> receiver_class;  // one per pixel, row-major
    std::vector<std::int8_t> shadow;           // one per pixel
};

// Rec. 709 luminance, summed left to right in single precision.
float receiver_luminance(float r, float g, float b) noexcept;

// `sun` points toward the sun. A pixel is judged when it shows a proxy,
// its normal meets the sun at a cosine above `min_sun_cosine` and its
// albedo has some luminance; its ratio is Y(radiance) / (cos * Y(albedo)).
// The threshold is half the ratio at index min(m - 1, floor(9m / 10)) of
// the m judged ratios sorted (stable, in the total order of floats); a
// ratio below it is shadowed. Planes shorter than width x height pixels
// are read as far as they go: the missing pixels count as misses.
ReceiverClasses classify_receivers(const hybrid::FusedReferenceOutput& output, const std::array<float, 3>& sun,
                                   float min_sun_cosine);

}  // namespace qv::trace::fused_reference
