/*
 * Flattens the pages of several sources into one global numbering and refuses a scene that the
 * residency slots or the 32-bit primitive ids cannot hold. The parameters are validated first,
 * because the later limits divide the scene by a page capacity that must be at least 1. Index and
 * metas grow in step, so one global page number addresses both. The limits on the whole scene
 * follow the walk, and the host memory is booked last, just before the scene takes ownership of
 * everything.
 */
#include "points/splat/fused_scene.hpp"

#include <cmath>
#include <string>

namespace qv::points::splat {
namespace {

// The 8-byte index entry and the 32-byte meta of each page.
constexpr std::uint64_t kIndexBytesPerPage = 40;

// Finiteness is tested before order because a NaN compares false and would pass the `>` test.
// Equal corners are accepted, so a page that is flat along an axis, or a single point, is valid.
bool valid_bounds(const PageMeta& meta) {
    for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(meta.bounds_min[a]) || !std::isfinite(meta.bounds_max[a])) return false;
        if (meta.bounds_min[a] > meta.bounds_max[a]) return false;
    }
    return true;
}

}  // namespace

Result<FusedScene> FusedScene::create(PageSources sources, const FusionParams& params) {
    if (auto valid = params.validate(); !valid.ok()) return unexpected(std::move(valid).error());
    std::vector<ScenePageRef> index;
    std::vector<PageMeta> metas;
    std::uint64_t logical = 0;
    bool any_splat = false;
    bool any_point = false;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const PageSource& source = *sources[s];
        const std::uint64_t primitives = source.logical_primitives();
        const std::uint32_t pages = source.page_count();
        for (std::uint32_t j = 0; j < pages; ++j) {
            PageMeta meta = source.meta(j);
            if (meta.count == 0 || meta.count > params.page_capacity) {
                return unexpected(Error::render(source.label() + ": page " + std::to_string(j) + " holds " +
                                                std::to_string(meta.count) +
                                                " primitives but a residency slot holds 1..=" +
                                                std::to_string(params.page_capacity) +
                                                "; rebuild the source with a matching page capacity"));
            }
            if (!valid_bounds(meta)) {
                return unexpected(
                    Error::render(source.label() + ": page " + std::to_string(j) + " has an invalid bounding box"));
            }
            (meta.kind == PageKind::Splat ? any_splat : any_point) = true;
            // With sources of 3 and 2 pages, global page 4 is entry {1, 1}.
            index.push_back({static_cast<std::uint32_t>(s), j});
            metas.push_back(meta);
        }
        logical += primitives;
    }
    const std::uint64_t page_count = index.size();
    // Ids are budgeted by full slots, not by the primitives a page really holds. At a capacity of
    // 4096, 1048575 pages pass and 1048576 reach exactly 2^32 and are refused. Since the capacity
    // is at least 1, this also keeps the 32-bit cast in page_count() lossless.
    if (page_count * params.page_capacity >= (std::uint64_t{1} << 32)) {
        return unexpected(Error::render(std::to_string(page_count) + " pages x " +
                                        std::to_string(params.page_capacity) +
                                        " primitives exceed the 32-bit primitive id space"));
    }
    if (any_splat && params.splat_slots == 0) {
        return unexpected(Error::render("the scene contains splat pages but the residency pool has no splat slots"));
    }
    if (any_point && params.point_slots == 0) {
        return unexpected(Error::render("the scene contains point pages but the residency pool has no point slots"));
    }
    auto booking = foundation::memory::tracked_host_allocation(page_count * kIndexBytesPerPage, "fusion-scene-index");
    if (!booking.ok()) return unexpected(std::move(booking).error());
    return FusedScene(std::move(index), std::move(metas), std::move(booking).value(), params,
                      std::make_shared<const PageSources>(std::move(sources)), logical);
}

}  // namespace qv::points::splat
