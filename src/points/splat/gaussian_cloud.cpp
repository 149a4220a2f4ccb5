/*
 * Checks and derives the per-splat data of a Gaussian cloud. from_parts takes whole attribute
 * arrays, refuses the first bad splat, normalises the rotations, computes the inverse covariances
 * from them and books the memory before the cloud takes the arrays over. The order matters,
 * because rotation_matrix expects unit quaternions and divisions by scale and norm rely on the
 * earlier refusals. splat_aabb later reads the stored rotations and scales and depends on the same
 * guarantees.
 */
#include "points/splat/gaussian_cloud.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/util/number_text.hpp"

namespace qv::points::splat {
namespace {

template <std::size_t N>
std::string bracketed_floats(const std::array<float, N>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) text += ", ";
        text += foundation::util::plain_number(values[i]);
    }
    return text + "]";
}

template <std::size_t N>
bool all_finite(const std::array<float, N>& values) {
    for (const float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

}  // namespace

// Takes a unit quaternion with w first and returns rows, so column k is the image of local axis k.
// A quarter turn about z, (0.7071, 0, 0, 0.7071), gives about (0, -1, 0), (1, 0, 0), (0, 0, 1). An
// input that is not of unit length gives a matrix that is no rotation.
std::array<Float3, 3> rotation_matrix(const Float4& q) noexcept {
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
             {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
             {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

// Returns the first fault found, or nothing for a valid splat. The higher SH bands are tested
// first and their message carries no splat index; the other messages name the splat.
std::optional<Error> splat_refusal(std::size_t index, const Float3& position, const Float3& scale,
                                   const Float4& rotation, float opacity, const Float3& sh0,
                                   std::span<const Float3> sh_rest) {
    const auto fault = [index](const std::string& what) {
        return Error::upload("splat " + std::to_string(index) + " " + what);
    };
    for (const Float3& triple : sh_rest)
        if (!all_finite(triple)) return Error::upload("splat SH bands contain non-finite coefficients");
    if (!all_finite(position)) return fault("has a non-finite position");
    // Each scale must be strictly positive because from_parts divides by its square.
    if (!all_finite(scale) || !(scale[0] > 0) || !(scale[1] > 0) || !(scale[2] > 0))
        return fault("has a non-positive or non-finite scale " + bracketed_floats(scale));
    const Float4& q = rotation;
    // The squares can overflow to infinity even when the components are finite, so the norm itself
    // is tested. NaN components fail the `>` test as well.
    const float norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(norm > 1e-12f) || !std::isfinite(norm)) return fault("has a degenerate rotation quaternion " + bracketed_floats(q));
    if (!std::isfinite(opacity) || !(opacity >= 0.0f && opacity <= 1.0f))
        return fault("opacity " + foundation::util::plain_number(opacity) + " is outside [0, 1]");
    if (!all_finite(sh0)) return fault("has a non-finite DC colour");
    return std::nullopt;
}

Result<GaussianSplatCloud> GaussianSplatCloud::from_parts(std::vector<Float3> positions, std::vector<Float3> scales,
                                                          std::vector<Float4> rotations, std::vector<float> opacities,
                                                          std::vector<Float3> sh0, std::optional<ShRest> sh_rest) {
    const std::size_t n = positions.size();
    // The loops below index all five arrays with one counter, so equal lengths must be settled
    // first.
    if (scales.size() != n || rotations.size() != n || opacities.size() != n || sh0.size() != n) {
        return unexpected(Error::upload("splat attribute lengths differ: positions " + std::to_string(n) + ", scales " +
                                        std::to_string(scales.size()) + ", rotations " +
                                        std::to_string(rotations.size()) + ", opacities " +
                                        std::to_string(opacities.size()) + ", sh0 " + std::to_string(sh0.size())));
    }
    if (sh_rest) {
        const std::uint32_t degree = sh_rest->degree;
        if (degree < 1 || degree > 3) {
            return unexpected(Error::upload("splat SH degree must be 1..=3 when higher bands are present, got " +
                                            std::to_string(degree)));
        }
        // The degree is limited to 1..=3 before this call, and the result is then used as a
        // divisor.
        const std::uint32_t k = sh_rest_coefficients(degree);
        // Compared by division so that no product of counts can wrap.
        if (sh_rest->triples.size() / k != n || sh_rest->triples.size() % k != 0) {
            return unexpected(Error::upload("splat SH band length " + std::to_string(sh_rest->triples.size()) +
                                            " does not match " + std::to_string(n) + " splats x " +
                                            std::to_string(k) + " coefficients"));
        }
        // Done once for the whole array, since the loop below calls splat_refusal without the
        // bands.
        for (const Float3& triple : sh_rest->triples) {
            if (!all_finite(triple)) return unexpected(Error::upload("splat SH bands contain non-finite coefficients"));
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        // One bad splat refuses the whole cloud; none is dropped or repaired.
        if (auto refusal = splat_refusal(i, positions[i], scales[i], rotations[i], opacities[i], sh0[i]))
            return unexpected(std::move(*refusal));
        Float4& q = rotations[i];
        // The refusal above has ruled out a norm that is tiny or not finite, so the division is
        // well defined. (2, 0, 0, 0) becomes (1, 0, 0, 0), and a caller's quaternions need not be
        // of unit length.
        const float norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (float& component : q) component /= norm;
    }
    std::vector<std::array<float, 6>> inverse(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto r = rotation_matrix(rotations[i]);
        Float3 inv_var{};
        // The inverse variance along each local axis: a scale of 0.5 gives 4.
        for (int k = 0; k < 3; ++k) inv_var[k] = 1.0f / (scales[i][k] * scales[i][k]);
        // Entry (a, b) of R * diag(inv_var) * R^T, the inverse of the covariance R * diag(scale^2)
        // * R^T. A rotation is inverted by its transpose, so no general matrix inversion is
        // needed.
        const auto entry = [&](int a, int b) {
            return r[a][0] * r[b][0] * inv_var[0] + r[a][1] * r[b][1] * inv_var[1] + r[a][2] * r[b][2] * inv_var[2];
        };
        // The matrix is symmetric, so only the upper triangle is kept, in the order xx, xy, xz,
        // yy, yz, zz. Readers must unpack it in that order.
        inverse[i] = {entry(0, 0), entry(0, 1), entry(0, 2), entry(1, 1), entry(1, 2), entry(2, 2)};
    }
    // The 12 bytes are the three floats of one SH triple; 10 triples add 120 bytes to the fixed
    // cost per splat.
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(n) * kSplatBaseBytes + 12u * (sh_rest ? sh_rest->triples.size() : 0u);
    auto booking = foundation::memory::tracked_host_allocation(bytes, "splat-cloud-soa");
    if (!booking.ok()) return unexpected(std::move(booking).error());
    // Nothing is moved out of the arguments until the booking has succeeded.
    GaussianSplatCloud cloud(std::move(booking).value());
    cloud.positions_ = std::move(positions);
    cloud.scales_ = std::move(scales);
    cloud.rotations_ = std::move(rotations);
    cloud.opacities_ = std::move(opacities);
    cloud.sh0_ = std::move(sh0);
    cloud.sh_rest_ = std::move(sh_rest);
    cloud.inverse_covariances_ = std::move(inverse);
    return cloud;
}

// The box reaches three standard deviations from the centre along each world axis. The index is
// not range-checked.
Aabb GaussianSplatCloud::splat_aabb(std::size_t index) const {
    const auto r = rotation_matrix(rotations_[index]);
    const Float3& s = scales_[index];
    const Float3& p = positions_[index];
    Aabb box;
    // The variance along world axis a is the diagonal covariance entry, the sum of r[a][k]^2 *
    // s[k]^2. For scales (1, 2, 3) and a quarter turn about z, x takes the variance 4 of the
    // second axis and so an extent of 6, while y gets 3 and z gets 9.
    for (int a = 0; a < 3; ++a) {
        const float variance =
            r[a][0] * r[a][0] * s[0] * s[0] + r[a][1] * r[a][1] * s[1] * s[1] + r[a][2] * r[a][2] * s[2] * s[2];
        const float extent = 3.0f * std::sqrt(std::fmax(variance, 0.0f));
        box.min[a] = p[a] - extent;
        box.max[a] = p[a] + extent;
    }
    return box;
}

}  // namespace qv::points::splat
