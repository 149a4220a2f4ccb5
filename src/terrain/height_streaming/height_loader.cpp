#include "terrain/height_streaming/height_loader.hpp"

namespace qv::terrain::height_streaming {

using geo::height_tiles::HeightRead;
using geo::height_tiles::TileData;
using geo::height_tiles::TileId;

Result<AsyncTileLoader> AsyncTileLoader::new_with_reader(const geo::height_tiles::WorldBounds& bounds,
                                                         std::uint32_t tile_resolution, std::uint64_t max_in_flight,
                                                         std::uint64_t workers,
                                                         std::shared_ptr<const geo::height_tiles::HeightReader> reader,
                                                         float level0_tile_width, float level0_tile_height,
                                                         CoalescePolicy policy) {
    if (!reader) return unexpected(Error::invalid_argument("height tile loader needs a reader"));
    auto read = [=](const TileId& tile) -> std::optional<TileData> {
        Result<HeightRead> result = reader->read_covered_result(bounds, tile, tile_resolution, tile_resolution,
                                                                level0_tile_width, level0_tile_height);
        if (!result.ok()) return std::nullopt;
        HeightRead planes = std::move(result).value();
        TileData data;
        // Charged for what the reader actually returned; a short tile is
        // refused by whoever uploads it, which checks the planes against the
        // size.
        data.byte_size = 4 * std::uint64_t{planes.heights.size()} + planes.coverage.size();
        data.heights = std::move(planes.heights);
        data.coverage = std::move(planes.coverage);
        data.id = tile;
        data.width = tile_resolution;
        data.height = tile_resolution;
        return data;
    };
    const SchedulerConfig config{.lifecycle = LifecycleMode::Tracked,
                                 .policy = policy,
                                 .layout = WorkerLayout::SharedQueue,
                                 .max_in_flight = max_in_flight,
                                 .workers = workers};
    auto scheduler = TileRequestScheduler<TileData>::start(config, std::move(read));
    QV_TRY(scheduler);
    return AsyncTileLoader(std::move(scheduler).value(), tile_resolution);
}

}  // namespace qv::terrain::height_streaming
