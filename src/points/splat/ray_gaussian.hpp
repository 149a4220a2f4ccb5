// The analytic response of a ray to one anisotropic Gaussian, in 32-bit
// floats: closest Mahalanobis approach, the truncated response over a ray
// segment through an erf approximation, the 1-sigma entry and the
// transmittance. It is the reference the GPU splat intersection is held to.
#pragma once

#include <limits>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "points/splat/gaussian_cloud.hpp"

namespace qv::points::splat {

struct GaussianRayHit {
    float t_star = 0;         // ray parameter of closest approach
    float g_star = 0;         // squared Mahalanobis distance there
    float a = 0;              // curvature d^T S d
    float response = 0;       // on [tmin, tmax]
    float t_hit = 0;          // entry into the 1-sigma shell, t_star outside it
    float transmittance = 1;  // exp(-kappa * response)
};

struct GaussianRaySegment {
    float tmin = 0;
    float tmax = std::numeric_limits<float>::infinity();
    float kappa = 4;
};

// erf by Abramowitz and Stegun 7.1.26 (absolute error below 1.5e-7).
float approximate_erf(float z) noexcept;

// Direction and rotation are normalised; a zero or non-finite one, or a
// scale that is not finite and > 0, is an InvalidArgument error.
Result<GaussianRayHit> ray_gaussian_response(const Float3& origin, const Float3& direction, const Float3& center,
                                             const Float3& scale, const Float4& rotation, float opacity,
                                             const GaussianRaySegment& segment = {});

}  // namespace qv::points::splat
