// The spike renderer's colour overlay: enabling its mosaic and the per-call
// step that streams the visible colour tiles into it from the overlay
// loader.
#include <cstddef>
#include <unordered_set>

#include "gpu/webgpu/buffers.hpp"
#include "terrain/spike/gpu/spike_renderer.hpp"
#include "terrain/spike/spike_tiling.hpp"

namespace qv::terrain::spike {

namespace {

using geo::height_tiles::TileId;

}  // namespace

Result<void> SpikeRenderer::enable_overlay_mosaic(const terrain::height_streaming::ColorMosaicConfig& config, bool srgb,
                                                  bool filter_linear) {
    // The slot grid's own checks, then the page table the device must bind,
    // come before the mosaic's texture: a grid of millions of slots is
    // refused by the table before a texture of gigabytes is made for it.
    auto slots = terrain::height_streaming::ColorMosaicState::create(config);
    if (!slots) return unexpected(slots.error());
    auto pages = terrain::height_streaming::PageTable::new_sparse_with_overview(
        context_.device(), std::size_t{config.tiles_x} * config.tiles_y, 0, config.tile_px, slots->width(),
        slots->height(), terrain::height_streaming::PageTableOverview{});
    if (!pages) return unexpected(pages.error());
    auto mosaic = terrain::height_streaming::ColorMosaic::create(context_.device(), config, srgb, filter_linear);
    if (!mosaic) return unexpected(mosaic.error());
    // The groups are built before anything is replaced: a refusal keeps the
    // previous mosaic with the groups made for it.
    const gpu::TextureView& height_view = height_mosaic_ ? height_mosaic_->height_view() : height_view_;
    const gpu::Sampler& height_sampler = height_mosaic_ ? height_mosaic_->sampler() : height_sampler_;
    auto groups = make_bind_groups(pipeline_, height_view, height_sampler,
                                   page_table_ ? page_table_->buffer().buffer() : page_table_placeholder_,
                                   {&mosaic->view(), &mosaic->sampler(), &pages->buffer().buffer()});
    if (!groups) return unexpected(groups.error());
    use_bind_groups(std::move(*groups));
    color_mosaic_.reset();
    overlay_pages_.reset();
    color_mosaic_.emplace(std::move(*mosaic));
    overlay_pages_.emplace(std::move(*pages));
    OverlayParams params;
    params.enabled = 1.0f;
    params.alpha = 1.0f;
    params.tile_px = config.tile_px;
    params.tiles_x = config.tiles_x;
    params.tiles_y = config.tiles_y;
    gpu::write_value(context_.queue(), overlay_params_, params);
    publish_overlay_pages();
    return {};
}

void SpikeRenderer::publish_overlay_pages() {
    const terrain::height_streaming::HeightPageResidency& residency = color_mosaic_->residency();
    overlay_pages_->sync_from_mosaic(context_.queue(), residency);
    // Entries come sorted by level: the last one is the finest.
    const std::vector<terrain::height_streaming::ResidentPage> pages = residency.entries();
    const std::uint32_t finest = pages.empty() ? 0 : pages.back().tile.lod;
    gpu::write_value(context_.queue(), overlay_params_, finest, offsetof(OverlayParams, finest_lod));
}

Result<std::vector<TileId>> SpikeRenderer::stream_overlay_tiles(const geo::height_tiles::TileCamera& camera,
                                                                std::uint32_t lod, std::size_t max_uploads) {
    if (!tiling_) return unexpected(Error::invalid_argument("Tiling system not enabled. Call enable_tiling() first."));
    if (!color_mosaic_) {
        return unexpected(Error::invalid_argument("Overlay mosaic not enabled. Call enable_overlay_mosaic() first."));
    }
    if (!overlay_loader_) {
        return unexpected(
            Error::invalid_argument("Async overlay loader not enabled. Call enable_async_overlay_loader() first."));
    }
    terrain::height_streaming::ColorMosaic& mosaic = *color_mosaic_;
    terrain::height_streaming::AsyncOverlayLoader& loader = *overlay_loader_;
    QV_TRY(check_loader_matches_mosaic(LoaderKind::Overlay, loader.tile_resolution(), mosaic.state().config().tile_px));

    const std::vector<TileId> visible = visible_tiles_nearest_first(*tiling_, camera, lod);
    // Asked of every stale request, drained answer and neighbour: a fine
    // level holds thousands of visible tiles, too many to search each time.
    const std::unordered_set<TileId, geo::height_tiles::TileIdHash> seen(visible.begin(), visible.end());
    const auto is_visible = [&](const TileId& tile) { return seen.contains(tile); };

    // Tiles seen last time and gone now are no longer worth reading; read-
    // ahead requests for tiles never seen are left to arrive.
    std::vector<TileId> gone;
    for (const TileId& tile : overlay_last_visible_) {
        if (!is_visible(tile)) gone.push_back(tile);
    }
    if (!gone.empty()) loader.cancel(gone);

    // Resident tiles seen now are marked used, nearest first: tiles no longer
    // seen stay the least recently used and give up their slots first. The
    // rest are asked for.
    for (const TileId& tile : visible) {
        if (mosaic.residency().is_resident(tile)) {
            mosaic.state().mark_used(tile);
        } else {
            loader.request(tile);
        }
    }

    // Failed reads are dropped (a missing overlay tile shows no overlay)
    // and count against nothing.
    std::size_t uploads = 0;
    if (max_uploads > 0) {
        for (auto& terminal : loader.drain_events(max_uploads, true)) {
            if (uploads >= max_uploads) break;
            if (!terminal.payload) continue;
            const TileId tile = terminal.ticket.tile;
            if (!is_visible(tile) || mosaic.residency().is_resident(tile)) continue;
            auto slot = mosaic.upload_tile(context_.queue(), tile, terminal.payload->rgba);
            if (!slot) {
                // What was uploaded before stays visible to the shader.
                publish_overlay_pages();
                return unexpected(slot.error());
            }
            ++uploads;
        }
    }
    // Only an upload changes which tiles are resident (marking a tile used
    // reorders eviction, not the table): a step that uploaded nothing leaves
    // the published table as it is instead of rebuilding it whole.
    if (uploads > 0) publish_overlay_pages();

    // Neighbours of what is seen are read ahead while the loader has room.
    const terrain::height_streaming::LoaderStats stats = loader.stats();
    std::uint64_t budget = stats.pending < stats.capacity ? stats.capacity - stats.pending : 0;
    const std::uint64_t side = TileId::tiles_per_side(lod);
    for (const TileId& tile : visible) {
        if (budget == 0) break;
        for (const TileId& next : read_ahead_neighbours(tile)) {
            if (budget == 0) break;
            if (next.x >= side || next.y >= side || is_visible(next) || mosaic.residency().is_resident(next)) continue;
            if (loader.request(next)) --budget;
        }
    }

    overlay_last_visible_ = visible;
    return visible;
}

}  // namespace qv::terrain::spike
