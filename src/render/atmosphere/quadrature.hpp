// The shared direction set of the atmosphere integrals: 512 directions with
// solid-angle weights over the whole sphere, 16 Gauss-Legendre rings of the
// vertical (y) cosine by 32 azimuths, ring-major. Built once per process.
#pragma once

#include <array>
#include <span>

namespace qv::render::atmosphere {

struct QuadratureDirection {
    float x;
    float y;  // the local vertical
    float z;
    float weight;
};

inline constexpr std::size_t kQuadratureRings = 16;
inline constexpr std::size_t kQuadratureAzimuths = 32;
inline constexpr std::size_t kQuadratureSize = kQuadratureRings * kQuadratureAzimuths;

// Entry 32 i + k is ring i (increasing cosine), azimuth k.
std::span<const QuadratureDirection, kQuadratureSize> angular_quadrature();

}  // namespace qv::render::atmosphere
