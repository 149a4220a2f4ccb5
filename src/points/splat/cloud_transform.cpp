#include "points/splat/cloud_transform.hpp"

#include <cmath>
#include <string>

#include "foundation/util/number_text.hpp"

namespace qv::points::splat {

Result<GaussianSplatCloud> transformed_cloud(const GaussianSplatCloud& cloud, float scale, const Float4& rotation,
                                             const Float3& translation) {
    if (!std::isfinite(scale) || !(scale > 0.0f)) {
        return unexpected(Error::invalid_argument("scale must be finite and > 0, got " + foundation::util::plain_number(scale)));
    }
    const float norm = std::sqrt(rotation[0] * rotation[0] + rotation[1] * rotation[1] + rotation[2] * rotation[2] +
                                 rotation[3] * rotation[3]);
    if (!(norm > 1e-12f) || !std::isfinite(norm)) {
        return unexpected(Error::invalid_argument("rotation must be a finite, non-zero quaternion (w, x, y, z)"));
    }
    for (const float t : translation) {
        if (!std::isfinite(t)) return unexpected(Error::invalid_argument("translation must be finite"));
    }
    const Float4 r{rotation[0] / norm, rotation[1] / norm, rotation[2] / norm, rotation[3] / norm};
    const auto m = rotation_matrix(r);

    const std::size_t n = cloud.count();
    std::vector<Float3> positions(n), scales(n), sh0(cloud.sh0().begin(), cloud.sh0().end());
    std::vector<Float4> rotations(n);
    std::vector<float> opacities(cloud.opacities().begin(), cloud.opacities().end());
    for (std::size_t i = 0; i < n; ++i) {
        const Float3& p = cloud.positions()[i];
        for (int a = 0; a < 3; ++a) {
            positions[i][a] = scale * (m[a][0] * p[0] + m[a][1] * p[1] + m[a][2] * p[2]) + translation[a];
            scales[i][a] = cloud.scales()[i][a] * scale;
        }
        const Float4& q = cloud.rotations()[i];
        rotations[i] = {r[0] * q[0] - r[1] * q[1] - r[2] * q[2] - r[3] * q[3],
                        r[0] * q[1] + r[1] * q[0] + r[2] * q[3] - r[3] * q[2],
                        r[0] * q[2] - r[1] * q[3] + r[2] * q[0] + r[3] * q[1],
                        r[0] * q[3] + r[1] * q[2] - r[2] * q[1] + r[3] * q[0]};
    }
    // Through the cloud's checks again: a large scale can push a sigma or a
    // position to infinity, and such a splat is no Gaussian any more (its
    // inverse covariance and box are no longer numbers a renderer can use).
    return GaussianSplatCloud::from_parts(std::move(positions), std::move(scales), std::move(rotations),
                                          std::move(opacities), std::move(sh0), cloud.sh_rest());
}

}  // namespace qv::points::splat
