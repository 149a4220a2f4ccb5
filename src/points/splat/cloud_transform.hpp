// A splat cloud moved by a similarity transform (uniform scale, rotation,
// translation) into a new cloud. The spherical-harmonic bands are kept as
// they are, not rotated.
#pragma once

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "points/splat/gaussian_cloud.hpp"

namespace qv::points::splat {

// Positions become scale * (R p) + translation, sigmas are multiplied by
// the scale and rotations become r * q (r on the left), with r the
// normalised `rotation` (w, x, y, z). A scale that is not finite and > 0,
// a zero or non-finite rotation or a non-finite translation is an
// InvalidArgument error. The new splats pass the cloud's own checks, so a
// scale that overflows a sigma is the cloud's Upload error.
Result<GaussianSplatCloud> transformed_cloud(const GaussianSplatCloud& cloud, float scale, const Float4& rotation,
                                             const Float3& translation);

}  // namespace qv::points::splat
