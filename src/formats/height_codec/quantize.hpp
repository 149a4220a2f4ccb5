// Heights onto a uniform integer lattice with a guaranteed error bound. The
// rounding is exact integer arithmetic on the floats' significands, so the
// lattice does not depend on the machine or its floating-point mode.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/height_codec/qvxz_error.hpp"

namespace qv::formats::height_codec {

enum class SampleKind : std::uint8_t { Lattice = 0, Raw = 1, Nodata = 2 };

// A lattice index q (height q × step), the exact bits of a height the
// lattice cannot hold within the bound, or the bits of a nodata NaN.
struct QuantizedSample {
    SampleKind kind = SampleKind::Lattice;
    std::uint32_t value = 0;

    static QuantizedSample lattice(std::int32_t q) { return {SampleKind::Lattice, static_cast<std::uint32_t>(q)}; }
    std::int32_t q() const noexcept { return static_cast<std::int32_t>(value); }
    bool operator==(const QuantizedSample&) const = default;
};

inline constexpr std::uint32_t kDecodedNodataBits = 0x7FC00000u;

namespace predict {

QvxzResult<std::vector<QuantizedSample>> quantize_source(std::span<const float> heights, float step, float bound);

}  // namespace predict

// The height a quantised sample stands for: f32(q) × step, or the stored bits.
float dequantize(const QuantizedSample& sample, float step);

}  // namespace qv::formats::height_codec
