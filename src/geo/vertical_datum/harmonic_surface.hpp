// A spherical-harmonic expansion read from one of the engine's coefficient
// assets: a little-endian header (magic, format version, maximum degree, two
// record counts) followed by the potential records and then the correction
// records, each record a fully normalised (C, S) pair of doubles.
//
// Potential records run degree-major from the model's lowest stored degree
// n_min to N, orders 0..n within a degree; correction records, when there are
// any, cover degrees 0..N the same way. The value is immutable once built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::geo::vertical_datum {

struct HarmonicCoefficient {
    double c = 0.0;
    double s = 0.0;
};

// Position of (n, m) in a degree-major triangle that starts at degree 0.
constexpr std::size_t triangle_index(std::size_t n, std::size_t m) noexcept { return n * (n + 1) / 2 + m; }

class SphericalHarmonicSurface {
public:
    // Checks and reads an asset, expecting `magic` in its first 8 bytes and
    // potential records from `lowest_degree` on. A failed check is
    // InvalidData with the check's text ("harmonic surface asset version
    // mismatch", "harmonic coefficient count", ...). The counts are checked
    // against the asset's length before anything is allocated.
    static Result<SphericalHarmonicSurface> parse(std::span<const std::uint8_t> asset, std::string_view magic,
                                                  std::uint32_t lowest_degree);

    std::uint32_t max_degree() const noexcept { return max_degree_; }
    std::uint32_t lowest_degree() const noexcept { return lowest_degree_; }
    // Record of (n, m) at triangle_index(n, m) - triangle_index(lowest_degree, 0).
    std::span<const HarmonicCoefficient> potential() const noexcept { return potential_; }
    // Empty when the model has no correction series; else record (n, m) at
    // triangle_index(n, m).
    std::span<const HarmonicCoefficient> correction() const noexcept { return correction_; }

    // The same surface with `added` summed into C of the potential records at
    // the given indices (all of which must exist): how a model built from an
    // asset removes a reference field before it is shared.
    SphericalHarmonicSurface with_added_potential_c(std::span<const std::pair<std::size_t, double>> added) &&;

private:
    SphericalHarmonicSurface() = default;
    std::uint32_t max_degree_ = 0;
    std::uint32_t lowest_degree_ = 0;
    std::vector<HarmonicCoefficient> potential_;
    std::vector<HarmonicCoefficient> correction_;
};

}  // namespace qv::geo::vertical_datum
