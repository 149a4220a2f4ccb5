// The spike renderer's height mosaic: enabling it (and its page table) and
// the per-call step that streams visible tiles into it.
#include <string>
#include <unordered_set>

#include "foundation/memory/registry.hpp"
#include "terrain/spike/gpu/spike_renderer.hpp"
#include "terrain/spike/spike_tiling.hpp"

namespace qv::terrain::spike {

namespace {

using geo::height_tiles::TileId;

constexpr const char* kNoMosaic = "Height mosaic not enabled. Call enable_height_mosaic() first.";

}  // namespace

Result<void> SpikeRenderer::enable_height_mosaic(const terrain::height_streaming::HeightMosaicConfig& config,
                                                 bool filter_linear) {
    auto mosaic = terrain::height_streaming::HeightMosaic::create(context_.device(), config, filter_linear);
    if (!mosaic) return unexpected(mosaic.error());
    // The pipeline (when its height filtering changes) and all four groups
    // are built first and swapped in together: a failure on the way leaves
    // the old pipeline with the groups made for it.
    std::optional<SpikePipeline> replacement;
    if (filter_linear != height_filterable_) {
        auto pipeline = SpikePipeline::create(context_.device(), filter_linear);
        if (!pipeline) return unexpected(pipeline.error());
        replacement = std::move(*pipeline);
    }
    auto groups = make_bind_groups(replacement ? *replacement : pipeline_, mosaic->height_view(), mosaic->sampler(),
                                   page_table_ ? page_table_->buffer().buffer() : page_table_placeholder_,
                                   current_overlay());
    if (!groups) return unexpected(groups.error());
    if (replacement) {
        pipeline_ = std::move(*replacement);
        height_filterable_ = filter_linear;
    }
    use_bind_groups(std::move(*groups));
    height_mosaic_.reset();
    height_mosaic_.emplace(std::move(*mosaic));
    // The grid now reads the mosaic: the placeholder height goes.
    height_view_ = {};
    height_sampler_ = {};
    write_mosaic_params(config.tiles_x, config.tiles_y);
    return {};
}

Result<void> SpikeRenderer::enable_page_table() {
    if (!height_mosaic_) return unexpected(Error::invalid_argument(kNoMosaic));
    const terrain::height_streaming::HeightMosaicConfig& config = height_mosaic_->state().config();
    auto table = terrain::height_streaming::PageTable::new_sparse_with_overview(
        context_.device(), std::size_t{config.tiles_x} * config.tiles_y, config.fixed_lod.value_or(0), config.tile_px,
        config.tile_px * config.tiles_x, config.tile_px * config.tiles_y, terrain::height_streaming::PageTableOverview{});
    if (!table) return unexpected(table.error());
    table->sync_from_mosaic(context_.queue(), height_mosaic_->residency());
    auto groups = make_bind_groups(pipeline_, height_mosaic_->height_view(), height_mosaic_->sampler(),
                                   table->buffer().buffer(), current_overlay());
    page_table_.reset();
    page_table_.emplace(std::move(*table));
    if (!groups) return unexpected(groups.error());
    use_bind_groups(std::move(*groups));
    return {};
}

Result<std::vector<TileId>> SpikeRenderer::stream_height_tiles(const geo::height_tiles::TileCamera& camera,
                                                               std::uint32_t lod, std::size_t max_uploads) {
    if (!tiling_) return unexpected(Error::invalid_argument("Tiling system not enabled. Call enable_tiling() first."));
    if (!height_mosaic_) return unexpected(Error::invalid_argument(kNoMosaic));
    geo::height_tiles::TilingSystem& tiling = *tiling_;
    terrain::height_streaming::HeightMosaic& mosaic = *height_mosaic_;
    if (height_loader_) {
        QV_TRY(check_loader_matches_mosaic(LoaderKind::Height, height_loader_->tile_resolution(),
                                           mosaic.state().config().tile_px));
    }

    const std::vector<TileId> sorted = visible_tiles_nearest_first(tiling, camera, lod);
    // Asked of every stale request, drained answer and neighbour: a fine
    // level holds thousands of visible tiles, too many to search each time.
    const std::unordered_set<TileId, geo::height_tiles::TileIdHash> seen(sorted.begin(), sorted.end());
    const auto is_visible = [&](const TileId& tile) { return seen.contains(tile); };

    std::optional<terrain::height_streaming::AsyncTileLoader>& loader = height_loader_;
    if (loader) {
        // Tiles that left the view are no longer worth reading.
        std::vector<TileId> gone;
        for (const TileId& tile : needed_height_tiles_) {
            if (!is_visible(tile)) gone.push_back(tile);
        }
        if (!gone.empty()) loader->cancel(gone);
    }

    std::size_t uploads = 0;
    const auto upload = [&](const TileId& tile) -> Result<void> {
        const geo::height_tiles::TileData* data = tiling.get_tile_data(tile);
        if (data == nullptr) return {};
        if (static_cast<std::uint64_t>(data->width * data->height) != data->heights.size()) {
            return unexpected(Error::invalid_data("Tile height buffer size mismatch"));
        }
        auto slot = mosaic.upload_tile(context_.queue(), tile, data->heights);
        if (!slot) return unexpected(slot.error());
        ++uploads;
        return {};
    };
    for (const TileId& tile : sorted) {
        if (mosaic.residency().is_resident(tile)) {
            mosaic.residency().touch_resolved(tile);
            continue;
        }
        if (tiling.get_tile_data(tile) == nullptr) {
            if (loader) {
                loader->request(tile);
            } else if (auto loaded = tiling.load_tile(tile); !loaded) {
                return unexpected(loaded.error());
            }
        }
        if (uploads < max_uploads) QV_TRY(upload(tile));
        if (mosaic.residency().is_resident(tile)) mosaic.residency().touch_resolved(tile);
    }

    if (loader && uploads < max_uploads) {
        for (auto& terminal : loader->drain_events(max_uploads - uploads)) {
            if (terminal.kind != terrain::height_streaming::TerminalKind::Completed || !terminal.payload) continue;
            const TileId tile = terminal.payload->id;
            (void)tiling.cache().insert(std::move(*terminal.payload));
            if (uploads >= max_uploads) break;
            if (!is_visible(tile) || mosaic.residency().is_resident(tile)) continue;
            const geo::height_tiles::TileData* data = tiling.get_tile_data(tile);
            // A tile whose sizes disagree is left out here rather than refused.
            if (data == nullptr || static_cast<std::uint64_t>(data->width * data->height) != data->heights.size()) {
                continue;
            }
            QV_TRY(upload(tile));
            mosaic.residency().touch_resolved(tile);
        }
    }

    if (loader && !sorted.empty()) {
        // Neighbours of what is seen are read ahead while the loader has room.
        const terrain::height_streaming::LoaderStats stats = loader->stats();
        std::uint64_t budget = stats.pending < stats.capacity ? stats.capacity - stats.pending : 0;
        const std::uint64_t side = geo::height_tiles::TileId::tiles_per_side(lod);
        for (const TileId& tile : sorted) {
            if (budget == 0) break;
            for (const TileId& next : read_ahead_neighbours(tile)) {
                if (budget == 0) break;
                if (next.x >= side || next.y >= side || is_visible(next) || mosaic.residency().is_resident(next) ||
                    tiling.cache().contains(next)) {
                    continue;
                }
                if (loader->request(next)) --budget;
            }
        }
    }

    if (page_table_) page_table_->sync_from_mosaic(context_.queue(), mosaic.residency());

    const foundation::memory::MemoryMetrics metrics = foundation::memory::ResourceRegistry::global().get_metrics();
    if (metrics.host_visible_bytes > metrics.limit_bytes) {
        return unexpected(Error::budget("Host-visible memory budget exceeded: " +
                                        std::to_string(metrics.host_visible_bytes) + " / " +
                                        std::to_string(metrics.limit_bytes) + " bytes"));
    }
    needed_height_tiles_ = sorted;
    return sorted;
}

}  // namespace qv::terrain::spike
