// Spectra to colour: linear sRGB through the CIE 1931 2-degree observer,
// normalised so that a flat unit spectrum is white (1, 1, 1), and the
// half-float RGBA texels the tables store.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/atmosphere/spectral_model.hpp"

namespace qv::render::atmosphere {

using Rgb = std::array<float, 3>;
using HalfTexel = std::array<std::uint16_t, 4>;

// Not clamped: out-of-gamut spectra give negative channels.
Rgb spectral_to_linear_rgb(const Spectrum& spectrum);

// RGB of the spectrum and the alpha, each clamped to [0, 65504] and rounded
// to the nearest half (a NaN stays NaN, which payload creation refuses).
HalfTexel rgba_from_spectral(const Spectrum& spectrum, float alpha);
void append_rgba(std::vector<std::uint16_t>& halves, const Spectrum& spectrum, float alpha);

// Mean of the eleven values, summed in wavelength order.
float spectral_mean(const Spectrum& spectrum);

}  // namespace qv::render::atmosphere
