#include "terrain/height_streaming/overlay_loader.hpp"

namespace qv::terrain::height_streaming {

using geo::height_tiles::TileId;

Result<AsyncOverlayLoader> AsyncOverlayLoader::new_with_reader(
    const geo::height_tiles::WorldBounds& bounds, std::uint32_t tile_resolution, std::uint64_t max_in_flight,
    std::uint64_t pool_size, std::shared_ptr<const geo::height_tiles::OverlayReader> reader, float level0_tile_width,
    float level0_tile_height, CoalescePolicy policy, LifecycleMode lifecycle) {
    if (!reader) return unexpected(Error::invalid_argument("overlay tile loader needs a reader"));
    auto read = [=](const TileId& tile) -> std::optional<OverlayTileData> {
        OverlayTileData data;
        data.rgba = reader->read(bounds, tile, tile_resolution, tile_resolution, level0_tile_width, level0_tile_height);
        data.tile = tile;
        data.width = tile_resolution;
        data.height = tile_resolution;
        return data;
    };
    const SchedulerConfig config{.lifecycle = lifecycle,
                                 .policy = policy,
                                 .layout = WorkerLayout::Dispatched,
                                 .max_in_flight = max_in_flight,
                                 .workers = pool_size};
    auto scheduler = TileRequestScheduler<OverlayTileData>::start(config, std::move(read));
    QV_TRY(scheduler);
    return AsyncOverlayLoader(std::move(scheduler).value(), tile_resolution);
}

}  // namespace qv::terrain::height_streaming
