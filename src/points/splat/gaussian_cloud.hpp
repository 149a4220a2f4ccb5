// An immutable cloud of anisotropic 3D Gaussians as a structure of arrays:
// centres, per-axis standard deviations, unit rotations (w, x, y, z),
// opacities, spherical-harmonic colour coefficients of degree 0 to 3, and the
// inverse covariance of every splat, computed once so that no renderer
// inverts a matrix per ray. The host memory is booked for the cloud's life.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "foundation/memory/ledger.hpp"
#include "points/splat/bvh.hpp"

namespace qv::points::splat {

using Float3 = std::array<float, 3>;
using Float4 = std::array<float, 4>;

// Higher SH bands, splat-major: the (degree + 1)^2 - 1 RGB triples of
// splat i follow one another band by band.
struct ShRest {
    std::vector<Float3> triples;
    std::uint32_t degree = 0;
};

// Coefficients per splat beyond the DC term for an SH degree of 1..3.
constexpr std::uint32_t sh_rest_coefficients(std::uint32_t degree) noexcept { return (degree + 1) * (degree + 1) - 1; }

// Bytes per splat without the higher bands: position, scales, rotation,
// opacity, DC colour and inverse covariance.
inline constexpr std::uint64_t kSplatBaseBytes = 80;

class GaussianSplatCloud {
public:
    // Validates every attribute (the first fault is the error, of kind
    // Upload), normalises the rotations, computes the inverse covariances
    // and books the memory under "splat-cloud-soa".
    static Result<GaussianSplatCloud> from_parts(std::vector<Float3> positions, std::vector<Float3> scales,
                                                 std::vector<Float4> rotations, std::vector<float> opacities,
                                                 std::vector<Float3> sh0, std::optional<ShRest> sh_rest);

    std::size_t count() const noexcept { return positions_.size(); }
    std::uint32_t sh_degree() const noexcept { return sh_rest_ ? sh_rest_->degree : 0; }
    std::uint64_t byte_size() const noexcept { return booking_.size(); }

    std::span<const Float3> positions() const noexcept { return positions_; }
    std::span<const Float3> scales() const noexcept { return scales_; }
    std::span<const Float4> rotations() const noexcept { return rotations_; }
    std::span<const float> opacities() const noexcept { return opacities_; }
    std::span<const Float3> sh0() const noexcept { return sh0_; }
    const std::optional<ShRest>& sh_rest() const noexcept { return sh_rest_; }
    // Upper triangle (xx, xy, xz, yy, yz, zz) per splat.
    std::span<const std::array<float, 6>> inverse_covariances() const noexcept { return inverse_covariances_; }
    const foundation::memory::ResourceHandle& booking() const noexcept { return booking_; }

    // The box of the splat's 3-sigma ellipsoid; `index` must be below count().
    Aabb splat_aabb(std::size_t index) const;

private:
    GaussianSplatCloud(foundation::memory::ResourceHandle booking) : booking_(std::move(booking)) {}

    std::vector<Float3> positions_;
    std::vector<Float3> scales_;
    std::vector<Float4> rotations_;
    std::vector<float> opacities_;
    std::vector<Float3> sh0_;
    std::optional<ShRest> sh_rest_;
    std::vector<std::array<float, 6>> inverse_covariances_;
    foundation::memory::ResourceHandle booking_;
};

// Row-major rotation matrix of a unit quaternion (w, x, y, z).
std::array<Float3, 3> rotation_matrix(const Float4& q) noexcept;

// The checks `from_parts` makes of splat `index` (finite position, positive
// finite scales, a rotation that normalises, opacity in [0, 1], finite DC
// colour, higher bands finite), as the same Upload error, for producers
// that never hold a cloud. Nothing when the splat passes.
std::optional<Error> splat_refusal(std::size_t index, const Float3& position, const Float3& scale,
                                   const Float4& rotation, float opacity, const Float3& sh0,
                                   std::span<const Float3> sh_rest = {});

}  // namespace qv::points::splat
