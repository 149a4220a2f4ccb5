/*
 * Sums spherical-harmonic terms written out as polynomials of the direction. The degree decides
 * how many basis values are filled and, through sh_rest_coefficients, how many stored triples
 * belong to one splat. The shift by 0.5 and the clamp at zero come last, on the finished sum.
 */
#include "points/splat/splat_color.hpp"

#include <cmath>

namespace qv::points::splat {
namespace {

constexpr float kC0 = 0.2820948f;
constexpr float kC1 = 0.4886025f;
constexpr float kC2[5] = {1.0925484f, -1.0925484f, 0.31539157f, -1.0925484f, 0.5462742f};
constexpr float kC3[7] = {-0.5900436f, 2.8906114f, -0.4570458f, 0.37317634f, -0.4570458f, 1.4453057f, -0.5900436f};

}  // namespace

Float3 splat_color(const GaussianSplatCloud& cloud, std::size_t index, const Float3& direction) noexcept {
    const Float3& dc = cloud.sh0()[index];
    Float3 c{kC0 * dc[0], kC0 * dc[1], kC0 * dc[2]};
    const std::uint32_t degree = cloud.sh_degree();
    if (degree >= 1) {
        const std::uint32_t k = sh_rest_coefficients(degree);
        // The triples of all splats lie end to end, k to each, so with k = 3 splat 2 starts at
        // triple 6. sh_rest() is dereferenced only at degree 1 or more.
        const Float3* b = cloud.sh_rest()->triples.data() + index * k;  // b[0] is coefficient 1
        const float x = direction[0], y = direction[1], z = direction[2];
        // Basis value of each coefficient 1..K, in band order.
        float basis[15] = {};
        // Band 1 runs y, z, x, not x, y, z.
        basis[0] = -kC1 * y;
        basis[1] = kC1 * z;
        basis[2] = -kC1 * x;
        if (degree >= 2) {
            const float xx = x * x, yy = y * y, zz = z * z, xy = x * y, yz = y * z, xz = x * z;
            basis[3] = kC2[0] * xy;
            basis[4] = kC2[1] * yz;
            basis[5] = kC2[2] * (2.0f * zz - xx - yy);
            basis[6] = kC2[3] * xz;
            basis[7] = kC2[4] * (xx - yy);
            if (degree >= 3) {
                basis[8] = kC3[0] * y * (3.0f * xx - yy);
                basis[9] = kC3[1] * xy * z;
                basis[10] = kC3[2] * y * (4.0f * zz - xx - yy);
                basis[11] = kC3[3] * z * (2.0f * zz - 3.0f * xx - 3.0f * yy);
                basis[12] = kC3[4] * x * (4.0f * zz - xx - yy);
                basis[13] = kC3[5] * z * (xx - yy);
                basis[14] = kC3[6] * x * (xx - 3.0f * yy);
            }
        }
        // k must not pass 15, the size of basis: 3 + 5 + 7 for degree 3.
        for (std::uint32_t j = 0; j < k; ++j) {
            for (int ch = 0; ch < 3; ++ch) c[ch] += basis[j] * b[j][ch];
        }
    }
    for (float& channel : c) {
        const float shifted = channel + 0.5f;
        // There is no upper clamp: a sum of 1.3 gives 1.8, while -0.7 gives 0.
        channel = std::isnan(shifted) ? 0.0f : std::fmax(shifted, 0.0f);
    }
    return c;
}

}  // namespace qv::points::splat
