// One OpenEXR channel's samples widened to 32-bit floats, for the OpenEXR
// branch of the environment-map loader that otherwise reads Radiance files.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace qv::formats::files {

// IEEE 754 binary16 bit patterns, as OpenEXR's HALF samples (Imath::half)
// store them.
struct HalfSamples {
    std::span<const std::uint16_t> bits;
};
struct FloatSamples {
    std::span<const float> values;
};
struct UintSamples {
    std::span<const std::uint32_t> values;
};

// A channel's samples in one of OpenEXR's three pixel types.
using ExrSamples = std::variant<HalfSamples, FloatSamples, UintSamples>;

// One float per sample, in order: HALF exactly (infinities, NaN and
// subnormals included), FLOAT unchanged, UINT to the nearest float with
// ties to even.
std::vector<float> samples_to_f32(const ExrSamples& samples);

}  // namespace qv::formats::files
