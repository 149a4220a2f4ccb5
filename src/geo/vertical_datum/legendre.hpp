// Fully normalised associated Legendre functions (geodesy's normalisation,
// no Condon-Shortley phase) of every degree n <= N and order m <= n at one
// colatitude, by the standard column recursion: sectoral terms first, then
// the first sub-diagonal, then the rest of each order's column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qv::geo::vertical_datum {

// Values the functions of degree up to `degree` fill: (N+1)(N+2)/2.
constexpr std::size_t legendre_count(std::uint32_t degree) noexcept {
    return (std::size_t{degree} + 1) * (std::size_t{degree} + 2) / 2;
}

// Writes P(n, m) at triangle_index(n, m) of `out` (at least legendre_count
// values) for t = cos(colatitude), u = sin(colatitude).
void normalized_legendre(std::uint32_t degree, double t, double u, std::span<double> out);

}  // namespace qv::geo::vertical_datum
