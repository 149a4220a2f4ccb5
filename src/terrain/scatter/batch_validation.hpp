// The checks a scatter batch passes before anything of it is uploaded, in
// their fixed order, each failing with its exact message (InvalidArgument).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "terrain/scatter/batch_config.hpp"

namespace qv::terrain::scatter {

// Levels present, transforms present, level distances (positive, finite,
// strictly increasing, only the last one open), finite transforms, the draw
// distance, the wind, then the blend and contact values (checked whether or
// not they are enabled). Returns the draw distance in effect: the given one,
// or positive infinity.
Result<float> validate_scatter_batch(std::span<const TerrainScatterLevelSpec> levels,
                                     std::span<const foundation::math::Mat4> transforms,
                                     std::optional<float> max_draw_distance, const ScatterWindSettingsNative& wind,
                                     const TerrainBlendSettings& blend, const TerrainContactSettings& contact);

// Positive and finite: not NaN, not infinite, not zero of either sign, not
// negative; positive subnormals pass.
bool is_positive_finite(float value) noexcept;

}  // namespace qv::terrain::scatter
