// The offline bake: one configuration in, one sealed table set out. It
// integrates single scattering, gathers every higher scattering order from
// the previous one over the angular quadrature (with ground-reflected light
// feeding the next order), and encodes the four tables as half floats. It
// takes minutes at the standard sizes, which is why the shipped bank exists.
#pragma once

#include <span>

#include "render/atmosphere/config.hpp"
#include "render/atmosphere/error.hpp"
#include "render/atmosphere/lut_set.hpp"

namespace qv::render::atmosphere {

struct BakeOptions {
    // Worker threads for the per-texel loops; 0 uses every hardware thread.
    // The result is the same for every count.
    unsigned threads = 0;
};

Result<AtmosphereLuts> bake_atmosphere_luts(const AtmosphereConfig& config, const BakeOptions& options = {});

// Sum of the absolute values of all floats, one after another in order,
// in single precision (the bake's per-order magnitude).
float spectral_magnitude(std::span<const float> values);

}  // namespace qv::render::atmosphere
