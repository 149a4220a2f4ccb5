/*
 * Splits a cloud's positions into pages of splat indices and serves each page as a freshly
 * gathered payload. Constructing a SplatCloudSource does the whole partition and records a count
 * and box per page; load then only reads the cloud and the index lists, so calls change no shared
 * state. The partition sees centres alone, whereas the page boxes cover the splats' extents.
 */
#include "points/splat/page_source.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::points::splat {
namespace {

constexpr float kUnboundedPage = std::numeric_limits<float>::infinity();

}  // namespace

float srgb_to_linear(std::uint8_t value) noexcept {
    // Byte 10 (0.0392) still takes the linear piece and byte 11 (0.0431) the power curve; 255
    // gives 1.
    const float v = static_cast<float>(value) / 255.0f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

std::vector<std::vector<std::uint32_t>> paginate(std::span<const Float3> positions, std::uint32_t capacity) {
    // A capacity of zero becomes one, which also keeps the divisions below defined.
    const std::size_t cap = std::max<std::uint32_t>(capacity, 1u);
    std::vector<std::vector<std::uint32_t>> pages;
    if (positions.empty()) return pages;
    std::vector<std::uint32_t> order(positions.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    pages.reserve((positions.size() + cap - 1) / cap);
    // Ranges still to split, upper halves pushed first so that the lower
    // half of every split comes out first; an explicit stack keeps the
    // depth independent of the input.
    std::vector<std::pair<std::size_t, std::size_t>> pending{{0, order.size()}};
    while (!pending.empty()) {
        const auto [start, end] = pending.back();
        pending.pop_back();
        const std::size_t k = end - start;
        if (k <= cap) {
            pages.emplace_back(order.begin() + start, order.begin() + end);
            continue;
        }
        // Inverted infinities make the first position set both corners.
        Float3 lo{kUnboundedPage, kUnboundedPage, kUnboundedPage}, hi{-kUnboundedPage, -kUnboundedPage, -kUnboundedPage};
        for (std::size_t i = start; i < end; ++i) widen_bounds(lo, hi, positions[order[i]], positions[order[i]]);
        std::array<std::uint32_t, 3> extent{};
        // Extents are compared as integer keys, so even a NaN extent gives a definite choice. On a
        // tie the later axis wins, since both tests below are strict.
        for (int a = 0; a < 3; ++a) extent[a] = total_order_key(hi[a] - lo[a]);
        const int xy = extent[0] > extent[1] ? 0 : 1;
        const int axis = extent[xy] > extent[2] ? xy : 2;
        const std::size_t pages_needed = (k + cap - 1) / cap;
        // The cut is a whole number of pages, so only the upper end can hold a short page. With 10
        // positions and a capacity of 4, three pages are needed and the cut is 4; the remaining 6
        // split into 4 and 2. Since k exceeds cap here, both halves are non-empty and the loop
        // ends.
        const std::size_t cut = cap * (pages_needed / 2);
        std::nth_element(order.begin() + start, order.begin() + start + cut, order.begin() + end,
                         [&](std::uint32_t x, std::uint32_t y) {
                             const std::uint32_t kx = total_order_key(positions[x][axis]);
                             const std::uint32_t ky = total_order_key(positions[y][axis]);
                             // The index breaks ties, so duplicate positions still divide in one
                             // definite way.
                             return kx != ky ? kx < ky : x < y;
                         });
        pending.emplace_back(start + cut, end);
        pending.emplace_back(start, start + cut);
    }
    return pages;
}

// Needs a non-null cloud. The member cloud_ is declared before pages_, so it is already set when
// the partition reads it.
SplatCloudSource::SplatCloudSource(std::shared_ptr<const GaussianSplatCloud> cloud, std::uint32_t page_capacity)
    : cloud_(std::move(cloud)), pages_(paginate(cloud_->positions(), page_capacity)) {
    metas_.reserve(pages_.size());
    for (const auto& page : pages_) {
        PageMeta meta{static_cast<std::uint32_t>(page.size()), {kUnboundedPage, kUnboundedPage, kUnboundedPage},
                      {-kUnboundedPage, -kUnboundedPage, -kUnboundedPage}, PageKind::Splat};
        for (const std::uint32_t i : page) {
            const Aabb box = cloud_->splat_aabb(i);
            widen_bounds(meta.bounds_min, meta.bounds_max, box.min, box.max);
        }
        metas_.push_back(meta);
    }
}

SplatChunk gather_splats(const GaussianSplatCloud& cloud, std::span<const std::uint32_t> indices) {
    // At degree 0 no band triples are read, so sh_rest() is never dereferenced.
    const std::uint32_t k = cloud.sh_degree() == 0 ? 0 : sh_rest_coefficients(cloud.sh_degree());
    SplatChunk chunk;
    chunk.positions.reserve(indices.size());
    chunk.scales.reserve(indices.size());
    chunk.rotations.reserve(indices.size());
    chunk.opacities.reserve(indices.size());
    chunk.sh0.reserve(indices.size());
    chunk.sh_rest.reserve(indices.size() * k);
    for (const std::uint32_t i : indices) {
        chunk.positions.push_back(cloud.positions()[i]);
        chunk.scales.push_back(cloud.scales()[i]);
        chunk.rotations.push_back(cloud.rotations()[i]);
        chunk.opacities.push_back(cloud.opacities()[i]);
        chunk.sh0.push_back(cloud.sh0()[i]);
        // Triples lie k in a row per splat; the index is widened first so that i * k cannot wrap
        // at 32 bits.
        for (std::uint32_t j = 0; j < k; ++j) chunk.sh_rest.push_back(cloud.sh_rest()->triples[std::size_t(i) * k + j]);
    }
    return chunk;
}

Result<SharedPayload> SplatCloudSource::load(std::uint32_t page) const {
    return SharedPayload(std::make_shared<const PagePayload>(gather_splats(*cloud_, pages_.at(page))));
}

std::string SplatCloudSource::label() const { return "splat-cloud[" + std::to_string(cloud_->count()) + " splats]"; }

}  // namespace qv::points::splat
