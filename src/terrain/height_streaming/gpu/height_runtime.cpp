#include "terrain/height_streaming/gpu/height_runtime.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "gpu/webgpu/sync.hpp"
#include "terrain/height_streaming/gpu/saturating_count.hpp"
#include "geo/height_tiles/fixed_lod.hpp"
#include "foundation/memory/capture.hpp"
#include "foundation/memory/ledger.hpp"
#include "foundation/memory/registry.hpp"

namespace qv::terrain::height_streaming {
namespace {

constexpr std::uint32_t kMaxRingCount = 8;
constexpr std::uint32_t kMinRingResolution = 4;
constexpr std::uint32_t kMaxRingResolution = 256;

// Live bytes of the owner's height group, host-visible and device-local.
std::uint64_t live_group_bytes(std::uint64_t owner) {
    const foundation::memory::OwnerGroupReport report = foundation::memory::owner_group_report(owner);
    return saturating_add(report.host_visible_bytes, report.device_local_bytes);
}

terrain::clipmap::ClipmapConfig flat_clipmap_config(std::uint32_t ring_count, std::uint32_t ring_resolution) {
    terrain::clipmap::ClipmapConfig config;
    config.ring_count = std::clamp(ring_count, 1u, kMaxRingCount);
    config.ring_resolution = std::clamp(ring_resolution, kMinRingResolution, kMaxRingResolution);
    config.center_resolution = config.ring_resolution;
    config.skirt_depth = 10.0f;
    config.morph_range = 0.3f;
    return config;
}

}  // namespace

TileId feedback_tile(const FeedbackSample& sample, std::uint32_t lod, std::uint32_t tiles_per_side) {
    // The largest float below 1, so that u = 1 stays inside the last column.
    const float last_coordinate = 0.99999988f;
    const auto index = [&](float value) -> std::uint32_t {
        if (std::isnan(value)) return 0;
        return static_cast<std::uint32_t>(std::min(std::max(value, 0.0f), last_coordinate) *
                                          static_cast<float>(tiles_per_side));
    };
    return TileId{lod, index(sample.u), index(sample.v)};
}

Result<std::unique_ptr<HeightVtFamilyRuntime>> HeightVtFamilyRuntime::create(
    const gpu::Device& device, const gpu::Queue& queue, const foundation::memory::AllocationOwner& owner,
    const HeightStreamingConfig& config, std::shared_ptr<const geo::height_tiles::HeightReader> reader) {
    HeightBudgetRequest request;
    request.lod = config.lod;
    request.tile_resolution = config.tile_resolution;
    request.max_in_flight = config.max_in_flight;
    request.pool_size = config.pool_size;
    request.max_resident_bytes = config.max_resident_bytes;
    request.max_gpu_visible_bytes = config.max_gpu_visible_bytes;
    request.terrain_extent_m = config.terrain_extent_m;
    request.globe = config.globe;
    request.existing_bytes = live_group_bytes(owner.id());
    auto plan = plan_height_streaming_budget(request);
    if (!plan) return unexpected(std::move(plan).error());

    std::optional<GlobeStreamingState> globe;
    if (config.globe) {
        auto state = make_globe_streaming_state(config.terrain_extent_m);
        if (!state) return unexpected(std::move(state).error());
        globe = std::move(state).value();
    }

    const float extent = config.terrain_extent_m;
    const geo::height_tiles::WorldBounds bounds{-extent / 2.0f, -extent / 2.0f, extent / 2.0f, extent / 2.0f};

    auto gpu_parts = [&]() -> Result<std::pair<HeightMosaic, PageTable>> {
        const auto guard = owner.activate_group(std::string(foundation::memory::kHeightStreamingGroup));
        auto mosaic = HeightMosaic::create(
            device, HeightMosaicConfig{std::nullopt, config.tile_resolution, plan->columns, plan->rows}, false);
        if (!mosaic) return unexpected(std::move(mosaic).error());
        auto table = PageTable::new_sparse_with_overview(device, plan->capacity, config.lod, config.tile_resolution,
                                                         config.tile_resolution * plan->columns,
                                                         config.tile_resolution * plan->rows,
                                                         config.overview.value_or(PageTableOverview{}));
        if (!table) return unexpected(std::move(table).error());
        table->set_globe(config.globe);
        return std::pair{std::move(mosaic).value(), std::move(table).value()};
    }();
    if (!gpu_parts) return unexpected(std::move(gpu_parts).error());

    const std::uint64_t booked = live_group_bytes(owner.id());
    if (booked > plan->gpu_visible_budget)
        return unexpected(Error::budget("tracked RIDEV height allocation " + std::to_string(booked) +
                                        " exceeds GPU-visible budget " + std::to_string(plan->gpu_visible_budget)));

    auto loader = AsyncTileLoader::new_with_reader(bounds, config.tile_resolution, config.max_in_flight,
                                                   plan->workers, std::move(reader), extent, extent,
                                                   CoalescePolicy::Fine);
    if (!loader) return unexpected(std::move(loader).error());

    std::unique_ptr<HeightVtFamilyRuntime> runtime(new HeightVtFamilyRuntime(
        device, queue, owner, config, *plan, std::move(gpu_parts->first), std::move(gpu_parts->second),
        std::move(loader).value()));
    runtime->globe_ = std::move(globe);
    if (config.coarse_prefill && runtime->loader_.request(TileId::root())) runtime->tiles_requested_ = 1;
    return runtime;
}

HeightVtFamilyRuntime::HeightVtFamilyRuntime(const gpu::Device& device, const gpu::Queue& queue,
                                             const foundation::memory::AllocationOwner& owner,
                                             const HeightStreamingConfig& config, const HeightBudgetPlan& plan,
                                             HeightMosaic mosaic, PageTable page_table, AsyncTileLoader loader)
    : plan_(plan),
      ring_(device, queue, owner, plan.flight_bytes),
      owner_(owner),
      loader_(std::move(loader)),
      mosaic_(std::move(mosaic)),
      page_table_(std::move(page_table)),
      clipmap_config_(flat_clipmap_config(config.ring_count, config.ring_resolution)),
      terrain_extent_(config.terrain_extent_m),
      cell_size_(config.terrain_extent_m / (8.0f * static_cast<float>(clipmap_config_.ring_resolution))),
      registry_family_id_(foundation::memory::ResourceRegistry::global().next_resident_owner_id()),
      effective_target_lod_(config.lod),
      tile_resolution_(config.tile_resolution),
      coarse_prefill_(config.coarse_prefill) {}

HeightVtFamilyRuntime::~HeightVtFamilyRuntime() {
    foundation::memory::ResourceRegistry::global().clear_resident_owner(registry_family_id_);
}

std::uint64_t HeightVtFamilyRuntime::group_bytes() const { return live_group_bytes(owner_.id()); }

std::vector<TileId> HeightVtFamilyRuntime::expand(const TileId& leaf) const {
    std::unordered_set<TileId> covering;
    geo::height_tiles::tiles_at_fixed_lod(effective_target_lod_, plan_.tiles_per_side, leaf, covering);
    std::vector<TileId> tiles(covering.begin(), covering.end());
    std::sort(tiles.begin(), tiles.end(), [](const TileId& a, const TileId& b) {
        return std::tie(a.lod, a.y, a.x) < std::tie(b.lod, b.y, b.x);
    });
    return tiles;
}

bool HeightVtFamilyRuntime::request(const TileId& tile) {
    if (!loader_.request(tile)) return false;
    tiles_requested_ += 1;
    return true;
}

void HeightVtFamilyRuntime::touch_serving_page(const TileId& tile) {
    const auto page = mosaic_.residency().touch_resolved(tile);
    if (page && *page != tile) ancestor_fallbacks_ += 1;
}

void HeightVtFamilyRuntime::update_flat_center(std::array<float, 3> camera) {
    const float s = cell_size_;
    float x = camera[0];
    float z = camera[2];
    if (std::isnormal(s) && s > 0.0f) {
        x = std::round(x / s) * s;
        z = std::round(z / s) * s;
    }
    const float dx = x - center_[0];
    const float dz = z - center_[1];
    const bool moved = !(std::sqrt(dx * dx + dz * dz) < s / 2.0f);
    if (moved) {
        center_ = {x, z};
        level_.reset();
    }
    if (!level_) level_ = terrain::clipmap::ClipmapLevel::planar(clipmap_config_, center_[0], center_[1], terrain_extent_, s);
    streamer_.queue_required(level_->calculate_required_tiles());
}

void HeightVtFamilyRuntime::reconcile_ring() {
    TileSet covered;
    for (const TileId& leaf : streamer_.required()) {
        const std::vector<TileId> tiles = expand(leaf);
        if (!tiles.empty() && std::all_of(tiles.begin(), tiles.end(), [&](const TileId& t) {
                return resident_fine_.contains(t);
            }))
            covered.insert(leaf);
    }
    streamer_.reconcile_residency(covered);
    std::vector<TileId> newly_loaded;
    for (const TileId& leaf : streamer_.required())
        if (covered.contains(leaf) &&
            std::find(streamer_.loaded().begin(), streamer_.loaded().end(), leaf) == streamer_.loaded().end())
            newly_loaded.push_back(leaf);
    if (!newly_loaded.empty()) streamer_.mark_loaded(newly_loaded);
}

Result<HeightStreamingStats> HeightVtFamilyRuntime::stream_step(std::array<float, 3> camera,
                                                                 std::span<const FeedbackSample> feedback,
                                                                 std::size_t max_uploads) {
    step_counter_ = saturating_increment(step_counter_);
    // A globe runtime keeps its clipmap where it is: flat coordinates do
    // not name a place on the globe.
    if (!globe_) update_flat_center(camera);
    return finish_step(feedback, max_uploads);
}

Result<HeightStreamingStats> HeightVtFamilyRuntime::stream_step_globe(const foundation::math::DVec3& camera,
                                                                       const foundation::math::DVec3& focus,
                                                                       std::span<const FeedbackSample> feedback,
                                                                       std::size_t max_uploads) {
    step_counter_ = saturating_increment(step_counter_);
    if (globe_) QV_TRY(update_globe_center(camera, focus));
    return finish_step(feedback, max_uploads);
}

Result<void> HeightVtFamilyRuntime::update_globe_center(const foundation::math::DVec3& camera, const foundation::math::DVec3& focus) {
    GlobeFocusRequest request;
    request.camera = camera;
    request.focus = focus;
    request.config = clipmap_config_;
    request.terrain_extent_m = terrain_extent_;
    request.target_lod = effective_target_lod_;
    request.capacity = plan_.capacity;
    request.context_tiles = context_tiles_.size();
    const foundation::math::DVec3 anchor = globe_->frame.anchor;
    const foundation::math::DVec3 center = globe_->render_center;
    auto footprint = update_globe_focus(*globe_, request, &globe_footprints_);
    if (!footprint) return unexpected(std::move(footprint).error());
    // A re-anchored frame or a moved focus lays the clipmap out anew.
    if (globe_->frame.anchor != anchor || globe_->render_center != center) level_.reset();
    streamer_.queue_required(std::move(footprint).value());
    return {};
}

std::optional<terrain::globe::GlobeFrame> HeightVtFamilyRuntime::globe_frame() const {
    if (!globe_) return std::nullopt;
    return globe_->frame;
}

std::optional<foundation::math::DVec3> HeightVtFamilyRuntime::globe_focus() const {
    if (!globe_) return std::nullopt;
    return globe_->render_center;
}

std::optional<GlobeReanchorState> HeightVtFamilyRuntime::globe_reanchor_state() const {
    if (!globe_) return std::nullopt;
    return GlobeReanchorState{globe_->frame.anchor, globe_reanchor_threshold(clipmap_config_, terrain_extent_)};
}

terrain::clipmap::ClipmapLevel& HeightVtFamilyRuntime::clipmap_level() {
    if (!level_) {
        if (globe_) {
            level_ = terrain::clipmap::ClipmapLevel::globe(clipmap_config_, globe_->tangent_frame, globe_->frame,
                                                  globe_->render_center, terrain_extent_, cell_size_);
        } else {
            level_ = terrain::clipmap::ClipmapLevel::planar(clipmap_config_, center_[0], center_[1], terrain_extent_,
                                                   cell_size_);
        }
    }
    return *level_;
}

std::vector<std::pair<bool, bool>> HeightVtFamilyRuntime::clipmap_ring_readiness(std::uint32_t ring_count) const {
    std::vector<std::pair<bool, bool>> rings;
    rings.reserve(ring_count);
    if (globe_ && !globe_footprints_.empty()) {
        const auto complete = [&](std::size_t level) {
            const std::vector<TileId>& tiles = globe_footprints_[std::min(level, globe_footprints_.size() - 1)];
            const auto& loaded = streamer_.loaded();
            const auto& pending = streamer_.pending();
            return !tiles.empty() && std::all_of(tiles.begin(), tiles.end(), [&](const TileId& tile) {
                       return std::find(loaded.begin(), loaded.end(), tile) != loaded.end() &&
                              std::find(pending.begin(), pending.end(), tile) == pending.end();
                   });
        };
        for (std::uint32_t i = 0; i < ring_count; ++i)
            rings.emplace_back(complete(std::size_t{i} + 1), complete(std::size_t{i} + 2));
        return rings;
    }
    const std::uint32_t levels = clipmap_config_.ring_count;
    for (std::uint32_t i = 0; i < ring_count; ++i) {
        const bool ready = streamer_.ring_readiness(i);
        rings.emplace_back(ready, i + 1 < levels ? streamer_.ring_readiness(i + 1) : ready);
    }
    return rings;
}

std::vector<TileId> HeightVtFamilyRuntime::request_local_ancestors() {
    std::vector<TileId> chain;
    if (streamer_.required().empty()) return chain;
    const TileId leaf = streamer_.required().front();
    for (std::uint32_t lod = 0; lod < leaf.lod; ++lod) {
        const std::uint32_t shift = leaf.lod - lod;
        const TileId ancestor{lod, leaf.x >> shift, leaf.y >> shift};
        chain.push_back(ancestor);
        if (mosaic_.residency().slot_of(ancestor)) continue;
        touch_serving_page(ancestor);
        request(ancestor);
    }
    return chain;
}

Result<HeightStreamingStats> HeightVtFamilyRuntime::finish_step(std::span<const FeedbackSample> feedback,
                                                                std::size_t max_uploads) {
    std::unordered_set<TileId, TileIdHash> wanted;
    if (globe_)
        for (const TileId& ancestor : request_local_ancestors()) wanted.insert(ancestor);

    // Feedback: the target-level tile under each sample.
    for (const FeedbackSample& sample : feedback) {
        const TileId tile = feedback_tile(sample, effective_target_lod_, plan_.tiles_per_side);
        wanted.insert(tile);
        touch_serving_page(tile);
        if (!resident_fine_.contains(tile)) {
            requested_keys_.insert(tile);
            request(tile);
        }
    }

    reconcile_ring();

    // Retries: only for tiles someone still wants (the root always is).
    const std::vector<TileId>& required = streamer_.required();
    const TileSet required_set(required.begin(), required.end());
    std::erase_if(incomplete_leaves_, [&](const auto& entry) { return !required_set.contains(entry.first); });
    std::vector<std::vector<TileId>> expansions;
    expansions.reserve(required.size());
    for (const TileId& leaf : required) {
        expansions.push_back(expand(leaf));
        wanted.insert(expansions.back().begin(), expansions.back().end());
    }
    wanted.insert(context_tiles_.begin(), context_tiles_.end());
    retries_.erase_if([&](const TileId& tile) { return !wanted.contains(tile) && tile != TileId::root(); });
    for (const TileId& tile : retries_.due(step_counter_))
        if (request(tile)) retries_.erase(tile);

    // Ring requests, nearest leaves first as the level lists them.
    for (std::size_t i = 0; i < required.size(); ++i) {
        const TileId& leaf = required[i];
        std::vector<TileId> missing;
        for (const TileId& tile : expansions[i]) {
            touch_serving_page(tile);
            if (!resident_fine_.contains(tile)) missing.push_back(tile);
        }
        if (missing.empty()) {
            streamer_.mark_loaded({leaf});
            continue;
        }
        std::set<TileId>& outstanding = incomplete_leaves_[leaf];
        for (const TileId& tile : missing) {
            requested_keys_.insert(tile);
            request(tile);
            outstanding.insert(tile);
        }
    }

    // Outstanding tiles of any incomplete leaf, each once.
    std::set<TileId> outstanding;
    for (const auto& [leaf, tiles] : incomplete_leaves_)
        for (const TileId& tile : tiles)
            if (!resident_fine_.contains(tile)) outstanding.insert(tile);
    for (const TileId& tile : outstanding) {
        touch_serving_page(tile);
        request(tile);
    }

    // Pinned context tiles stay fresh in the eviction order or come back.
    for (const TileId& tile : context_tiles_) {
        if (mosaic_.residency().slot_of(tile))
            touch_serving_page(tile);
        else
            request(tile);
    }

    if (max_uploads > 0) QV_TRY(upload_finished_loads(max_uploads));

    std::vector<TileId> completed;
    std::erase_if(incomplete_leaves_, [&](const auto& entry) {
        const bool done = std::all_of(entry.second.begin(), entry.second.end(),
                                      [&](const TileId& tile) { return resident_fine_.contains(tile); });
        if (done) completed.push_back(entry.first);
        return done;
    });
    if (!completed.empty()) streamer_.mark_loaded(completed);

    bounded_steps_ = saturating_increment(bounded_steps_);
    publish_residency();
    return stats();
}

Result<void> HeightVtFamilyRuntime::set_context_tiles(std::vector<TileId> tiles) {
    if (!globe_) return unexpected(Error::invalid_argument("context tiles require globe height streaming"));
    for (const TileId& tile : tiles)
        if (tile.lod >= effective_target_lod_)
            return unexpected(Error::invalid_argument("context tile " + tile.debug() +
                                                      " must be coarser than target LOD " +
                                                      std::to_string(effective_target_lod_)));
    context_tiles_ = std::move(tiles);
    return {};
}

void HeightVtFamilyRuntime::publish_residency() const {
    const std::uint64_t bytes = std::uint64_t{resident_fine_.size()} * plan_.bytes_per_tile;
    foundation::memory::ResourceRegistry::global().set_resident_family_for_owner(
        registry_family_id_, foundation::memory::ResidentFamily::Height,
        static_cast<std::uint32_t>(std::min<std::size_t>(resident_fine_.size(), std::numeric_limits<std::uint32_t>::max())),
        bytes);
}

Result<HeightStreamingStats> HeightVtFamilyRuntime::stats() const {
    const foundation::memory::OwnerGroupReport report = foundation::memory::owner_group_report(owner_.id());
    HeightStreamingStats stats;
    stats.center = center_;
    if (globe_) {
        // The render centre as the camera-relative frame sees it.
        auto relative = globe_->frame.camera_relative(globe_->render_center);
        if (!relative)
            return unexpected(Error::render("clipmap center projection failed: globe clipmap render center is invalid: " +
                                            std::string(relative.error().message())));
        stats.center = {relative->position[0], relative->position[1]};
    }
    stats.pending_ring_tiles = streamer_.pending().size();
    stats.loaded_ring_tiles = streamer_.loaded().size();
    stats.resident_fine_tiles = resident_fine_.size();
    stats.resident_ancestor_tiles = resident_ancestors_.size();
    stats.total_tiles = static_cast<std::size_t>(plan_.total_tiles);
    stats.tiles_requested = tiles_requested_;
    stats.tiles_uploaded = tiles_uploaded_;
    stats.coarse_prefilled = coarse_prefilled_;
    stats.resident_height_bytes = resident_fine_.size() * std::size_t{tile_resolution_} * tile_resolution_ * 5;
    stats.gpu_visible_current_bytes = saturating_add(report.host_visible_bytes, report.device_local_bytes);
    stats.gpu_visible_high_water_bytes = report.peak_bytes;
    stats.ancestor_fallbacks = ancestor_fallbacks_;
    stats.loader_pending = static_cast<std::size_t>(loader_.stats().pending);
    stats.converged = stats.loader_pending == 0 && incomplete_leaves_.empty() && retries_.empty();
    stats.loader_completed = loader_.completed();
    stats.bounded_steps = bounded_steps_;
    stats.effective_target_lod = effective_target_lod_;
    stats.coarse_prefill_enabled = coarse_prefill_;
    stats.required_leaf_tiles = streamer_.required().size();
    stats.page_table_updates = page_table_updates_;
    return stats;
}

Result<void> HeightVtFamilyRuntime::wait_for_progress() {
    gpu::poll(ring_.device(), gpu::PollMode::UntilIdle);
    ring_.poll();
    if (loader_.stats().pending == 0) return {};
    // A generous bound keeps a stuck reader from hanging a test forever.
    const auto outcome = loader_.wait_for_terminal(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    if (outcome == WaitOutcome::Disconnected)
        return unexpected(Error::render("height worker terminal channel disconnected: receiving on a closed channel"));
    return {};
}

}  // namespace qv::terrain::height_streaming
