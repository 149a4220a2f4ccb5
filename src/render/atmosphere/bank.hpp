// The shipped bank of precomputed tables and its interpolation in
// turbidity. Configurations whose only difference from the bank is the
// turbidity are served from it; every other one is refused with
// UnsupportedByBank, the one error after which a caller may bake instead.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "render/atmosphere/bank_layout.hpp"
#include "render/atmosphere/config.hpp"
#include "render/atmosphere/error.hpp"
#include "render/atmosphere/lut_set.hpp"

namespace qv::render::atmosphere {

// The five embedded entries, kBankBytes in all.
std::span<const std::uint8_t> shipped_bank() noexcept;

// The two bank entries interpolated at the configuration's turbidity, as a
// sealed set marked precomputed with its turbidity bracket.
Result<AtmosphereLuts> load_precomputed_atmosphere_luts(const AtmosphereConfig& config);

namespace precomputed {

struct InterpolatedTables {
    std::array<std::vector<std::uint16_t>, 4> tables;  // transmittance, single, accumulated, aerial
    std::array<float, 4> order_deltas{};
};

// Every half of one byte range of two entries mixed at fraction x:
// entry i at x <= 0 (or i = j), entry j at x >= 1, else f16(a + (b - a) x).
std::vector<std::uint16_t> interpolate_f16(std::size_t offset, std::size_t length, std::size_t i, std::size_t j,
                                           float x);
InterpolatedTables interpolate(std::size_t lower, std::size_t upper, float x);

}  // namespace precomputed

}  // namespace qv::render::atmosphere
