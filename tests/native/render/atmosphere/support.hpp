// Table sets for the atmosphere tests.
#pragma once

#include <cstdint>
#include <vector>

#include "render/atmosphere/lut_set.hpp"

namespace qv::render::atmosphere::testing {

// Two samples on every axis.
inline LutDimensions tiny_dimensions() { return {2, 2, 2, 2, 2, 2, 2, 2, 2}; }

inline LutData filled_lut(std::uint32_t w, std::uint32_t h, std::uint32_t d, std::uint16_t rgb, std::uint16_t a) {
    std::vector<std::uint16_t> values;
    for (std::uint64_t t = 0; t < std::uint64_t{w} * h * d; ++t) values.insert(values.end(), {rgb, rgb, rgb, a});
    return LutData::create(w, h, d, std::move(values)).value();
}

// A sealed baked-style set of the tiny dimensions whose values pass every
// runtime check: transmittance and scattering 0.5, aerial (0, 0, 0, 0.5).
inline AtmosphereLuts tiny_luts() {
    AtmosphereConfig config;
    config.lut_dimensions = tiny_dimensions();
    config.scattering_orders = 2;
    const LutDimensions d = config.lut_dimensions;
    AtmosphereLuts luts{
        .transmittance = filled_lut(2, 2, 1, 0x3800, 0x3800),
        .single_scattering = filled_lut(2, 2, 4, 0x3800, 0x3800),
        .accumulated_scattering = filled_lut(2, 2, 4, 0x3800, 0x3800),
        .aerial_perspective = filled_lut(2, 2, 2, 0x0000, 0x3800),
        .order_deltas = {0.25f, 0.125f},
        .config = config,
        .dimensions = d,
        .scattering_orders = 2,
    };
    return std::move(luts).seal();
}

// A copy of the payload with one half replaced.
inline LutData with_half(const LutData& lut, std::size_t index, std::uint16_t half) {
    std::vector<std::uint16_t> values = lut.values();
    values.at(index) = half;
    return LutData::create(lut.width(), lut.height(), lut.depth(), std::move(values)).value();
}

}  // namespace qv::render::atmosphere::testing
