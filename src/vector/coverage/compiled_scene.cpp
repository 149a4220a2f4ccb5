/*
 * Turns scene text into a compiled scene, reusing the one last stored when it can. A lookup tries
 * the exact text first, then decodes and tries the canonical text, and only then ingests and
 * compiles. Compiling measures the tile bins, plans row bands from those sizes and builds the
 * raster tables if one band is enough. Each cache call takes the mutex for itself, so two threads
 * that miss together both compile, and the later store wins.
 */
#include "vector/coverage/compiled_scene.hpp"

#include <atomic>

#include "vector/coverage/geometry_ingest.hpp"
#include "vector/coverage/scene_json.hpp"

namespace qv::vector::coverage {

namespace {

// Relaxed order is enough for this counter, as no other data is published through it.
std::atomic<std::uint64_t> compilations{0};

Unexpected<Error> cache_poisoned() {
    return unexpected(Error::render("vector_coverage_scene_cache: lock poisoned"));
}

}  // namespace

// The body must return a Result, because a poisoned cache answers with an error in its place. An
// exception sets the flag while the mutex is still held and then travels on to the caller; an
// error that the body returns does not poison the cache.
template <class Body>
auto CoverageSceneCache::locked(Body&& body) -> decltype(body()) {
    const std::lock_guard lock(mutex_);
    if (poisoned_) return cache_poisoned();
    try {
        return body();
    } catch (...) {
        poisoned_ = true;
        throw;
    }
}

Result<void> CoverageSceneCache::store(CachedCoverageScene entry) {
    return locked([&]() -> Result<void> {
        entry_ = std::move(entry);
        return {};
    });
}

Result<std::shared_ptr<const CoverageCompiledScene>> CoverageSceneCache::find_exact(std::string_view text) {
    return locked([&]() -> Result<std::shared_ptr<const CoverageCompiledScene>> {
        if (entry_ && entry_->input_json == text) return entry_->scene;
        // A null pointer in a successful result means a miss; an error means the cache cannot be
        // used at all.
        return std::shared_ptr<const CoverageCompiledScene>();
    });
}

Result<std::shared_ptr<const CoverageCompiledScene>> CoverageSceneCache::find_canonical(std::string_view canonical,
                                                                                       std::string_view text) {
    return locked([&]() -> Result<std::shared_ptr<const CoverageCompiledScene>> {
        if (!entry_ || entry_->canonical_json != canonical) return std::shared_ptr<const CoverageCompiledScene>();
        // The newer spelling replaces the older one: repeating it now hits find_exact without
        // decoding, while the older spelling has to go through the canonical step again.
        entry_->input_json = std::string(text);
        return entry_->scene;
    });
}

CoverageSceneCache& coverage_scene_cache() {
    static CoverageSceneCache cache;
    return cache;
}

std::uint64_t coverage_scene_compilations() { return compilations.load(std::memory_order_relaxed); }

Result<std::shared_ptr<const CoverageCompiledScene>> compile_coverage_geometry(CoverageGeometry geometry) {
    compilations.fetch_add(1, std::memory_order_relaxed);
    auto layout = BinLayout::measure(geometry);
    if (!layout.ok()) return unexpected(std::move(layout).error());
    auto bands = plan_row_bands(geometry, layout->required_bytes, std::uint64_t{layout->tile_count} * layout->layer_count);
    if (!bands.ok()) return unexpected(std::move(bands).error());
    auto scene = std::make_shared<CoverageCompiledScene>();
    if (bands->size() == 1) {
        auto plan = build_raster_plan(geometry, bands->front());
        if (!plan.ok()) return unexpected(std::move(plan).error());
        scene->plan = std::move(plan).value();
    }
    scene->bands = std::move(bands).value();
    scene->bin_layout = *layout;
    // The geometry is moved last because the layout, the bands and the plan are all computed from
    // it.
    scene->geometry = std::move(geometry);
    return std::shared_ptr<const CoverageCompiledScene>(std::move(scene));
}

Result<CoverageRasterPlan> build_raster_plan(const CoverageGeometry& geometry, RowBand band) {
    // Baselines and dispatch lists must be built for the same band, which the plan records beside
    // them; the layer rules depend on the geometry alone.
    auto baselines = build_pixel_baselines(geometry, band);
    if (!baselines.ok()) return unexpected(std::move(baselines).error());
    auto dispatch = build_pixel_dispatch_lists(geometry, band);
    if (!dispatch.ok()) return unexpected(std::move(dispatch).error());
    CoverageRasterPlan plan;
    plan.band = band;
    plan.tile_baselines = std::move(baselines).value();
    plan.layer_rules = build_layer_rules(geometry);
    PixelDispatchLists lists = std::move(dispatch).value();
    plan.pixel_dispatch = std::move(lists.pixel_dispatch);
    plan.pixel_components = std::move(lists.pixel_components);
    plan.components = std::move(lists.components);
    plan.resolve_pixels = std::move(lists.resolve_pixels);
    plan.simple_dispatch_count = lists.simple_dispatch_count;
    plan.dense_dispatch_count = lists.dense_dispatch_count;
    plan.dense_partial_count = lists.dense_partial_count;
    return plan;
}

Result<CompiledCoverageSceneLookup> compiled_coverage_scene(std::string_view text) {
    CoverageSceneCache& cache = coverage_scene_cache();
    auto exact = cache.find_exact(text);
    if (!exact.ok()) return unexpected(std::move(exact).error());
    if (*exact) return CompiledCoverageSceneLookup{std::nullopt, std::move(exact).value()};
    auto decoded = decode_coverage_scene(text);
    if (!decoded.ok()) return unexpected(std::move(decoded).error());
    std::string canonical = canonical_coverage_scene_json(*decoded);
    auto known = cache.find_canonical(canonical, text);
    if (!known.ok()) return unexpected(std::move(known).error());
    if (*known) return CompiledCoverageSceneLookup{std::nullopt, std::move(known).value()};
    auto geometry = ingest_coverage_scene(*decoded);
    if (!geometry.ok()) return unexpected(std::move(geometry).error());
    auto scene = compile_coverage_geometry(std::move(geometry).value());
    if (!scene.ok()) return unexpected(std::move(scene).error());
    CompiledCoverageSceneLookup lookup;
    // The entry copies the shared pointer before the next line moves it away, so both members
    // refer to one compiled scene.
    lookup.entry = CachedCoverageScene{std::string(text), std::move(canonical), *scene};
    lookup.scene = std::move(scene).value();
    return lookup;
}

}  // namespace qv::vector::coverage
