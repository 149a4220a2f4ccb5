/*
 * Checks and boxes every primitive of a page in source order, builds a tree over the boxes, then
 * writes the records out again in the order of the tree's index list. decode_page chooses the
 * splat or the point path by what the payload holds. Both paths refuse empty pages and attribute
 * arrays of unequal length before indexing them, and book the memory last, once the node count is
 * known. The booking handle moves into the returned page, so the two end together.
 */
#include "points/splat/page_decode.hpp"

#include <algorithm>
#include <cmath>
#include <source_location>
#include <string>

#include "points/splat/fusion_params.hpp"
#include "points/splat/gaussian_cloud.hpp"
#include "points/splat/surfel.hpp"

namespace qv::points::splat {
namespace {

constexpr std::uint32_t kPageLeafSize = 4;
// The two splat arrays run in parallel, so one splat costs 80 + 32 = 112 bytes.
constexpr std::uint64_t kSplatRecordBytes = sizeof(FusionSplat) + sizeof(FusionInvCov);
constexpr std::uint64_t kNodeBytes = sizeof(FusionNode);
constexpr std::size_t kBandOneCoefficients = 3;

Error page_error(std::uint32_t page_id, const char* what) {
    return Error::upload("page " + std::to_string(page_id) + " " + what);
}

// The variance along world axis a is the a-th diagonal entry of R diag(s^2) R^T, and the box
// reaches three standard deviations to either side. With no rotation, a centre at 0 and s = (1, 2,
// 3), the half-extents are 3, 6 and 9.
Aabb splat_box(const Float3& mu, const Float3& s, const std::array<Float3, 3>& r) {
    Aabb box;
    for (int a = 0; a < 3; ++a) {
        float sum = 0.0f;
        for (int j = 0; j < 3; ++j) sum += r[a][j] * r[a][j] * s[j] * s[j];
        // A NaN sum compares false, so std::max yields 0 and the extent collapses to zero. A NaN
        // scale or rotation is therefore caught by the inverse covariance check, not by the box.
        const float extent = 3.0f * std::sqrt(std::max(0.0f, sum));
        box.min[a] = mu[a] - extent;
        box.max[a] = mu[a] + extent;
    }
    return box;
}

// Inverts without a matrix solve: for an orthonormal r the inverse of R diag(s^2) R^T is R
// diag(1/s^2) R^T. With no rotation, s = (1, 2, 0.5) gives the diagonal 1, 0.25, 4. The result is
// symmetric, so six entries suffice.
FusionInvCov inverse_covariance(const Float3& s, const std::array<Float3, 3>& r) {
    const auto entry = [&](int a, int b) {
        float sum = 0.0f;
        for (int j = 0; j < 3; ++j) sum += r[a][j] * r[b][j] / (s[j] * s[j]);
        return sum;
    };
    return FusionInvCov{{entry(0, 0), entry(0, 1), entry(0, 2), entry(1, 1)}, {entry(1, 2), entry(2, 2), 0.0f, 0.0f}};
}

// The last two words of m1 are constant zeros and need no test.
bool finite(const FusionInvCov& m) {
    for (const float v : m.m0) {
        if (!std::isfinite(v)) return false;
    }
    return std::isfinite(m.m1[0]) && std::isfinite(m.m1[1]);
}

Result<DecodedPage> decode_splats(const SplatChunk& chunk, std::uint32_t page_id) {
    const std::size_t n = chunk.positions.size();
    if (n == 0) return unexpected(page_error(page_id, "decoded to zero primitives"));
    // Page stores are read as they are; a record array that is short of the
    // positions would be read past its end.
    if (chunk.scales.size() != n || chunk.rotations.size() != n || chunk.opacities.size() != n ||
        chunk.sh0.size() != n) {
        return unexpected(page_error(page_id, "has splat attribute arrays of different lengths"));
    }
    // The chunk's degree is not consulted; the coefficients per splat follow from the lengths, and
    // n is known not to be zero here. Ten splats with 80 triples give k = 8, which is degree 2.
    const std::size_t k = chunk.sh_rest.size() / n;
    std::vector<Aabb> boxes(n);
    std::vector<std::array<Float3, 3>> rotations(n);
    for (std::size_t i = 0; i < n; ++i) {
        rotations[i] = rotation_matrix(chunk.rotations[i]);
        boxes[i] = splat_box(chunk.positions[i], chunk.scales[i], rotations[i]);
        if (!boxes[i].is_valid()) return unexpected(page_error(page_id, "contains a splat with a non-finite bounding proxy"));
    }
    // A zero or underflowing scale passes the box check but would put
    // infinities into the kernel's response.
    std::vector<FusionInvCov> inverses(n);
    for (std::size_t i = 0; i < n; ++i) {
        inverses[i] = inverse_covariance(chunk.scales[i], rotations[i]);
        // A scale of 1e-20 squares to about 1e-40, and the reciprocal 1e40 exceeds the float
        // range, so the entry turns infinite although the box is merely tiny.
        if (!finite(inverses[i])) {
            return unexpected(page_error(page_id, "contains a splat with a non-finite inverse covariance"));
        }
    }
    Bvh tree = build_bvh(boxes, kPageLeafSize);
    std::vector<FusionSplat> splats;
    std::vector<FusionInvCov> inv_covs;
    splats.reserve(n);
    inv_covs.reserve(n);
    const bool band_one = k >= kBandOneCoefficients;
    // Every attribute of a record, its inverse covariance included, must be fetched with the same
    // idx, or the parallel arrays would describe different splats.
    for (const std::uint32_t idx : tree.indices) {
        FusionSplat splat;
        const Float3& p = chunk.positions[idx];
        const Float3& c = chunk.sh0[idx];
        splat.pos_opacity = {p[0], p[1], p[2], chunk.opacities[idx]};
        // Only band 1 fits the record. A page with k = 15 still stores its first three triples and
        // flags 1, while one with k = 0 leaves the sh1 fields zero.
        splat.sh0_degree = {c[0], c[1], c[2], band_one ? 1.0f : 0.0f};
        if (band_one) {
            const auto band = [&](std::size_t m) {
                // Triples are splat-major: with k = 8, splat 2 reads triples 16, 17 and 18.
                const Float3& t = chunk.sh_rest[k * idx + m];
                return std::array<float, 4>{t[0], t[1], t[2], 0.0f};
            };
            splat.sh1_0 = band(0);
            splat.sh1_1 = band(1);
            splat.sh1_2 = band(2);
        }
        splats.push_back(splat);
        inv_covs.push_back(inverses[idx]);
    }
    auto booking = foundation::memory::register_buffer_with_ledger(kSplatRecordBytes * n + kNodeBytes * tree.nodes.size(), true,
                                                       "fusion-decoded-page",
                                                       foundation::memory::caller_label(std::source_location::current()));
    if (!booking.ok()) return unexpected(std::move(booking).error());
    return DecodedPage{std::move(tree.nodes), std::move(splats),       std::move(inv_covs),
                       {},                    std::move(booking).value(), page_id,
                       static_cast<std::uint32_t>(n), PageKind::Splat};
}

Result<DecodedPage> decode_points(const PointPayload& payload, std::uint32_t page_id, float radius, bool surfels) {
    const std::size_t n = payload.positions.size();
    if (n == 0) return unexpected(page_error(page_id, "decoded to zero primitives"));
    // The radius grows every box and scales the surfel estimate, so it is checked before either
    // uses it.
    if (!(std::isfinite(radius) && radius > 0.0f)) return unexpected(lidar_radius_error(radius));
    if (payload.colors.size() != n) {
        return unexpected(page_error(page_id, "has point colours of a different length than its positions"));
    }
    std::vector<Aabb> boxes(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Float3& p = payload.positions[i];
        boxes[i] = Aabb{{p[0] - radius, p[1] - radius, p[2] - radius}, {p[0] + radius, p[1] + radius, p[2] + radius}};
        if (!boxes[i].is_valid()) return unexpected(page_error(page_id, "contains a point with a non-finite position"));
    }
    Bvh tree = build_bvh(boxes, kPageLeafSize);
    // The words are in source order, like the positions, and are reordered through idx below.
    // Without surfels every point gets the same sphere word.
    const std::vector<std::uint32_t> words = surfels ? surfel::estimate_point_surfels(payload.positions, radius)
                                                     : std::vector<std::uint32_t>(n, surfel::kSphere);
    std::vector<FusionPoint> points;
    points.reserve(n);
    for (const std::uint32_t idx : tree.indices) {
        const Float3& p = payload.positions[idx];
        points.push_back(FusionPoint{{p[0], p[1], p[2], radius}, payload.colors[idx], words[idx]});
    }
    auto booking = foundation::memory::tracked_host_allocation(kNodeBytes * (n + tree.nodes.size()), "fusion-decoded-page");
    if (!booking.ok()) return unexpected(std::move(booking).error());
    return DecodedPage{std::move(tree.nodes),      {}, {}, std::move(points), std::move(booking).value(), page_id,
                       static_cast<std::uint32_t>(n), PageKind::Point};
}

}  // namespace

// The radius and the surfel flag matter to point pages alone; a splat page decodes the same
// whatever they are.
Result<DecodedPage> decode_page(const PagePayload& payload, std::uint32_t page_id, float lidar_radius,
                                bool lidar_surfels) {
    if (const auto* splats = std::get_if<SplatChunk>(&payload)) return decode_splats(*splats, page_id);
    return decode_points(std::get<PointPayload>(payload), page_id, lidar_radius, lidar_surfels);
}

}  // namespace qv::points::splat
