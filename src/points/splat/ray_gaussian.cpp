/*
 * Reduces a ray crossing an anisotropic Gaussian to a one-dimensional Gaussian along the ray.
 * Input checks run first, then the inverse covariance gives the closest approach, and the error
 * function gives the share of the bell that the segment covers. Because the direction is
 * normalised, t_star, t_hit and the segment limits are distances in scene units, whatever the
 * length of the direction passed in.
 */
#include "points/splat/ray_gaussian.hpp"

#include <algorithm>
#include <cmath>

namespace qv::points::splat {

// The polynomial is fitted for non-negative arguments only, so it runs on the magnitude and the
// sign is restored by odd symmetry.
float approximate_erf(float z) noexcept {
    const float u = std::fabs(z);
    const float tau = 1.0f / (1.0f + 0.3275911f * u);
    const float poly =
        tau * (0.2548296f + tau * (-0.28449674f + tau * (1.4214137f + tau * (-1.453152f + tau * 1.0614054f))));
    const float value = 1.0f - poly * std::exp(-u * u);
    return z >= 0.0f ? value : -value;
}

Result<GaussianRayHit> ray_gaussian_response(const Float3& origin, const Float3& direction, const Float3& center,
                                             const Float3& scale, const Float4& rotation, float opacity,
                                             const GaussianRaySegment& segment) {
    const float d2 = direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
    const float q2 = rotation[0] * rotation[0] + rotation[1] * rotation[1] + rotation[2] * rotation[2] +
                     rotation[3] * rotation[3];
    const float d_len = std::sqrt(d2), q_len = std::sqrt(q2);
    // The negated comparisons also reject NaN. Finite components near 1e20 fail too, since their
    // squares overflow to infinity.
    if (!(d2 > 0.0f) || !std::isfinite(d_len) || !(q2 > 0.0f) || !std::isfinite(q_len)) {
        return unexpected(Error::invalid_argument("direction and rotation must be finite and non-zero"));
    }
    for (const float s : scale) {
        if (!std::isfinite(s) || !(s > 0.0f)) return unexpected(Error::invalid_argument("scale must be finite and > 0"));
    }
    const Float3 d{direction[0] / d_len, direction[1] / d_len, direction[2] / d_len};
    const Float4 q{rotation[0] / q_len, rotation[1] / q_len, rotation[2] / q_len, rotation[3] / q_len};
    const auto r = rotation_matrix(q);
    Float3 inv_var{};
    for (int k = 0; k < 3; ++k) inv_var[k] = 1.0f / (scale[k] * scale[k]);
    // Inverse covariance R diag(1/scale²) Rᵀ. It is symmetric, and apply reads only its upper
    // triangle.
    float s[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            s[i][j] = r[i][0] * r[j][0] * inv_var[0] + r[i][1] * r[j][1] * inv_var[1] + r[i][2] * r[j][2] * inv_var[2];
        }
    }
    const auto apply = [&](const Float3& v) {
        return Float3{s[0][0] * v[0] + s[0][1] * v[1] + s[0][2] * v[2], s[0][1] * v[0] + s[1][1] * v[1] + s[1][2] * v[2],
                      s[0][2] * v[0] + s[1][2] * v[1] + s[2][2] * v[2]};
    };
    const auto dot = [](const Float3& x, const Float3& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    const Float3 delta{origin[0] - center[0], origin[1] - center[1], origin[2] - center[2]};
    const Float3 sd = apply(d);
    // The floor keeps the divisions by a finite when very large scales drive the curvature towards
    // zero.
    const float a = std::fmax(dot(d, sd), 1e-30f);
    const float t_star = -dot(delta, sd) / a;
    // The closest point itself, not a difference of quadratic coefficients,
    // which would cancel badly for distant origins.
    const Float3 c{delta[0] + t_star * d[0], delta[1] + t_star * d[1], delta[2] + t_star * d[2]};
    const float g_star = std::fmax(dot(c, apply(c)), 0.0f);
    float response = 0.0f;
    if (!(g_star > 9.0f)) {
        const float root = std::sqrt(a);
        // Multiplying by root turns distance into standard deviations, and the clamp makes an
        // infinite tmax usable. With a = 4, t_star = 5 and the segment [5, inf), hi is 8 and lo is
        // 0, so the fraction is 0.5.
        const float hi = std::clamp((segment.tmax - t_star) * root, -8.0f, 8.0f);
        const float lo = std::clamp((segment.tmin - t_star) * root, -8.0f, 8.0f);
        const auto phi = [](float v) { return 0.5f * (1.0f + approximate_erf(v * 0.70710678f)); };
        const float fraction = std::clamp(phi(hi) - phi(lo), 0.0f, 1.0f);
        response = fraction * (std::exp(-0.5f * g_star) * opacity);
    }
    GaussianRayHit hit;
    hit.t_star = t_star;
    hit.g_star = g_star;
    hit.a = a;
    hit.response = response;
    // Along the ray the squared distance is g_star + a (t - t_star)², solved here for 1. With
    // g_star = 0 and a = 4 the entry lies 0.5 before t_star. The result is not clipped to the
    // segment.
    hit.t_hit = t_star - std::sqrt(std::fmax(1.0f - g_star, 0.0f) / a);
    hit.transmittance = std::exp(-segment.kappa * response);
    return hit;
}

}  // namespace qv::points::splat
