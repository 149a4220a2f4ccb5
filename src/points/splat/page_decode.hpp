// One page of a fused scene turned into the records the fused kernel reads:
// the page's own box tree, and its splats (with inverse covariances) or its
// LiDAR points (with surfel words), in the tree's leaf order so that every
// leaf's records are contiguous. The host memory of a decoded page is booked
// in the allocation ledger for as long as the page lives.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/core/result.hpp"
#include "foundation/memory/ledger.hpp"
#include "points/splat/bvh.hpp"
#include "points/splat/page_source.hpp"

namespace qv::points::splat {

// GPU records: little-endian 4-byte fields, no gaps but the zero words.
struct FusionSplat {
    std::array<float, 4> pos_opacity{};
    std::array<float, 4> sh0_degree{};  // w: 1 when the page carries band-1 coefficients
    std::array<float, 4> sh1_0{};
    std::array<float, 4> sh1_1{};
    std::array<float, 4> sh1_2{};
};
static_assert(sizeof(FusionSplat) == 80, "FusionSplat is an 80-byte GPU record");

// The symmetric inverse covariance: m0 = (xx, xy, xz, yy), m1 = (yz, zz, 0, 0).
struct FusionInvCov {
    std::array<float, 4> m0{};
    std::array<float, 4> m1{};
};
static_assert(sizeof(FusionInvCov) == 32, "FusionInvCov is a 32-byte GPU record");

struct FusionPoint {
    std::array<float, 4> pos_radius{};
    std::array<float, 3> color{};
    std::uint32_t normal_oct = 0;
};
static_assert(sizeof(FusionPoint) == 32, "FusionPoint is a 32-byte GPU record");

struct DecodedPage {
    std::vector<FusionNode> nodes;
    std::vector<FusionSplat> splats;
    std::vector<FusionInvCov> inv_covs;
    std::vector<FusionPoint> points;
    foundation::memory::ResourceHandle allocation;
    std::uint32_t page_id = 0;
    std::uint32_t count = 0;
    PageKind kind = PageKind::Splat;
};

// Decodes one payload; the errors it makes itself are Upload errors naming
// `page_id`, and a ledger refusal keeps its own kind. Books under the
// calling thread's active allocation owner.
Result<DecodedPage> decode_page(const PagePayload& payload, std::uint32_t page_id, float lidar_radius,
                                bool lidar_surfels);

}  // namespace qv::points::splat
