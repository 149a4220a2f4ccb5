// The nine settings of the ambient-occlusion parameter sweep, radius-major:
// cell k has radius kAoSweepRadii[k / 3] and intensity
// kAoSweepIntensities[k % 3], so laid out three to a row (tile_layout) the
// rows are the radii and the columns the intensities.
#pragma once

#include <array>
#include <cstddef>

namespace qv::viewer::capture {

inline constexpr std::array<float, 3> kAoSweepRadii = {0.3f, 0.5f, 0.8f};
inline constexpr std::array<float, 3> kAoSweepIntensities = {0.5f, 1.0f, 1.5f};

struct AoSweepCell {
    float radius = 0.0f;
    float intensity = 0.0f;
};

constexpr std::array<AoSweepCell, 9> ao_sweep_cells() noexcept {
    std::array<AoSweepCell, 9> cells{};
    for (std::size_t k = 0; k < cells.size(); ++k) cells[k] = {kAoSweepRadii[k / 3], kAoSweepIntensities[k % 3]};
    return cells;
}

}  // namespace qv::viewer::capture
