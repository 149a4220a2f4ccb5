// IEEE 754 binary16 (half float) to and from binary32, for the half-float
// textures the engine uploads and reads back and for any CPU code that
// handles half floats. Decoding is exact: infinities stay infinite and a
// NaN keeps its sign and payload but comes back quiet, which is what the
// processor's own conversion instructions do; those are used when the
// processor has them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv::foundation::util {

float half_to_float(std::uint16_t half) noexcept;

// The bits of a float as a half, rounded to nearest even (overflow to
// infinity, NaN kept quiet with its sign).
std::uint16_t float_to_half(float value) noexcept;

// Little-endian 16-bit values (2 bytes each; a trailing odd byte is ignored)
// converted to floats.
std::vector<float> halves_to_floats(std::span<const std::uint8_t> little_endian);

// The portable conversion alone, for checking the instruction path against.
std::vector<float> halves_to_floats_portable(std::span<const std::uint8_t> little_endian);
// Whether halves_to_floats uses the processor's conversion instructions.
bool hardware_half_conversion() noexcept;

}  // namespace qv::foundation::util
