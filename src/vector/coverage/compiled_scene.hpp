// A coverage scene compiled for rendering: its records, raster tables and
// bin layout, immutable once built and shared by reference counting. The
// process keeps the last rendered scene in a one-entry cache keyed first by
// the exact text, then by the canonical text of the decoded scene, so that
// rendering the same scene again skips the CPU work. Looking up never
// stores: the caller stores the entry a miss returns once it has rendered.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "vector/coverage/bin_layout.hpp"
#include "vector/coverage/primitive_records.hpp"
#include "vector/coverage/raster_plan.hpp"

namespace qv::vector::coverage {

// The raster tables of one row band of the frame (the whole frame when it
// fits one band).
struct CoverageRasterPlan {
    RowBand band;
    std::vector<std::int32_t> tile_baselines;
    std::vector<std::array<std::uint32_t, 4>> layer_rules;
    std::vector<PixelDispatchRecord> pixel_dispatch;
    std::vector<std::uint32_t> pixel_components;
    std::vector<std::array<std::uint32_t, 4>> components;
    std::vector<std::uint32_t> resolve_pixels;
    std::uint32_t simple_dispatch_count = 0;
    std::uint32_t dense_dispatch_count = 0;  // the last records of pixel_dispatch
    std::uint32_t dense_partial_count = 0;   // their areas, written past the coverage
};

struct CoverageCompiledScene {
    CoverageGeometry geometry;
    // The frame's row bands; with one band its plan is made here and kept,
    // with more each band's plan is made as the render reaches it
    // (build_raster_plan), so that only one band's tables are ever held.
    std::vector<RowBand> bands;
    CoverageRasterPlan plan;
    BinLayout bin_layout;
};

// The raster tables of one band: baselines, layer rules, dispatch lists.
Result<CoverageRasterPlan> build_raster_plan(const CoverageGeometry& geometry, RowBand band);

struct CachedCoverageScene {
    std::string input_json;
    std::string canonical_json;
    std::shared_ptr<const CoverageCompiledScene> scene;
};

struct CompiledCoverageSceneLookup {
    // Absent on a hit; on a miss, the entry for the caller to store.
    std::optional<CachedCoverageScene> entry;
    std::shared_ptr<const CoverageCompiledScene> scene;
};

// The process's one-entry cache. A fault while it is held leaves it
// poisoned: every later use fails with "vector_coverage_scene_cache: lock
// poisoned" (kind Render). The entry is replaced whole by a store and never
// evicted otherwise.
class CoverageSceneCache {
public:
    Result<void> store(CachedCoverageScene entry);
    // The scene whose text is `text` byte for byte.
    Result<std::shared_ptr<const CoverageCompiledScene>> find_exact(std::string_view text);
    // The scene whose canonical text is `canonical`; its entry then answers
    // to `text` at the first level.
    Result<std::shared_ptr<const CoverageCompiledScene>> find_canonical(std::string_view canonical, std::string_view text);

private:
    template <class Body>
    auto locked(Body&& body) -> decltype(body());

    std::mutex mutex_;
    std::optional<CachedCoverageScene> entry_;
    bool poisoned_ = false;
};

CoverageSceneCache& coverage_scene_cache();

// How many times this process has compiled a scene (every call of
// compile_coverage_geometry, successful or not): a cache hit leaves it as it
// was, which is how the tests tell a hit from a miss.
std::uint64_t coverage_scene_compilations();

// Compiles a decoded and ingested scene: bin layout, row bands and, for a
// frame of one band, its baselines and dispatch lists.
Result<std::shared_ptr<const CoverageCompiledScene>> compile_coverage_geometry(CoverageGeometry geometry);

// Looks the text up in the cache and compiles it on a miss (without the
// cache's lock held); decode and ingest errors pass unchanged.
Result<CompiledCoverageSceneLookup> compiled_coverage_scene(std::string_view text);

}  // namespace qv::vector::coverage
