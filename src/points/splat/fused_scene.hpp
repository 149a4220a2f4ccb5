// The host side of a fused scene: its page sources in order, one global page
// numbering over them with each page's meta, and the parameters it was
// built with. Immutable once built; the GPU side and the page loader read it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/core/result.hpp"
#include "foundation/memory/ledger.hpp"
#include "points/splat/fusion_params.hpp"
#include "points/splat/page_source.hpp"

namespace qv::points::splat {

using PageSources = std::vector<std::shared_ptr<const PageSource>>;
using SharedPageSources = std::shared_ptr<const PageSources>;

// Where a global page comes from.
struct ScenePageRef {
    std::uint32_t source = 0;
    std::uint32_t page = 0;  // within that source
};

class FusedScene {
public:
    // Validates the parameters, then numbers the pages in source order and
    // page order; every page must fit a residency slot and a 32-bit
    // primitive id, and its kind must have slots.
    static Result<FusedScene> create(PageSources sources, const FusionParams& params);

    const std::vector<ScenePageRef>& index() const noexcept { return index_; }
    const std::vector<PageMeta>& metas() const noexcept { return metas_; }
    const FusionParams& params() const noexcept { return params_; }
    const SharedPageSources& sources() const noexcept { return sources_; }
    std::uint64_t logical_primitives() const noexcept { return logical_primitives_; }
    std::uint32_t page_count() const noexcept { return static_cast<std::uint32_t>(index_.size()); }

private:
    FusedScene(std::vector<ScenePageRef> index, std::vector<PageMeta> metas, foundation::memory::ResourceHandle booking,
               FusionParams params, SharedPageSources sources, std::uint64_t logical_primitives)
        : index_(std::move(index)),
          metas_(std::move(metas)),
          booking_(std::move(booking)),
          params_(params),
          sources_(std::move(sources)),
          logical_primitives_(logical_primitives) {}

    std::vector<ScenePageRef> index_;
    std::vector<PageMeta> metas_;
    foundation::memory::ResourceHandle booking_;
    FusionParams params_;
    SharedPageSources sources_;
    std::uint64_t logical_primitives_ = 0;
};

}  // namespace qv::points::splat
