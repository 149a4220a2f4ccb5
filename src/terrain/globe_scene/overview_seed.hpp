// Fully covered overview seeds: square height grids of one planetary tile
// in which every sample lies inside the COG's data and is a finite, plausible
// height. The scene renders only terrain whose heights it has read this way.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "foundation/core/result.hpp"
#include "geo/cog/cog_error.hpp"
#include "geo/height_tiles/tile_id.hpp"
#include "geo/height_tiles/tile_reader.hpp"

namespace qv::geo::cog {
class CogHeightReader;
}

namespace qv::terrain::globe_scene {

inline constexpr std::uint32_t kSeedResolution = 96;
inline constexpr std::uint32_t kFirstOverviewLevel = 10;
inline constexpr std::uint32_t kLastOverviewLevel = 14;
// Heights beyond this magnitude are taken as garbage, not terrain.
inline constexpr float kMaxSeedHeightM = 65536.0f;

struct OverviewSeed {
    // resolution² heights, row 0 on the northern edge, column 0 western.
    std::vector<float> heights;
    std::array<double, 4> lonlat_bounds{};  // west, south, east, north
    geo::height_tiles::TileId tile;
    std::uint32_t resolution = 0;
};

// A tile read partly outside the data or with a height that is not finite
// or out of range.
struct NotCovered {};

using CoveredSeed = std::variant<OverviewSeed, NotCovered>;

// A covered read of a tile at resolution x resolution samples, as the COG
// reader does it; a function so that the search can be driven by a test.
using CoveredTileRead =
    std::function<geo::cog::CogResult<geo::height_tiles::HeightRead>(const geo::height_tiles::TileId&, std::uint32_t resolution)>;

CoveredTileRead covered_reader_of(const geo::cog::CogHeightReader& reader);

// Errors: "COG height read failed: {structured COG error}" and the tile
// bounds' own messages.
Result<CoveredSeed, std::string> read_covered_seed(const CoveredTileRead& read, const geo::height_tiles::TileId& tile,
                                                   std::uint32_t resolution);

// The samples per side that give a tile of ground span `span_m` a spacing
// of about 60 m: ceil(span / 60) + 1, saturating.
std::uint32_t resampled_resolution(double span_m);

struct LoadedOverview {
    OverviewSeed seed;
    std::uint32_t level = 0;
};

// The first level of 10..=14 whose tile around (lon, lat) is fully covered,
// re-read finer when its span needs more than 96 samples, but never finer
// than `max_resolution` samples per side (the overview the streaming has
// room for: a tile nearer the equator than the first one spans more).
Result<LoadedOverview, std::string> load_covered_overview(const CoveredTileRead& read, double lon, double lat,
                                                          std::uint32_t max_resolution = UINT32_MAX);

// The bilinear height of the seed under (lon, lat): row 0 is its northern
// edge and column 0 its western one, so a point on the western or northern
// edge samples the first column or row. Errors: "coordinate (…) is outside
// overview bounds (…)", "overview height dimensions are inconsistent",
// "overview target height is not finite".
Result<float, std::string> sample_seed_height(const OverviewSeed& seed, double lon, double lat);

// Seeds by their tile; only ever grows.
class OverviewSeedCache {
public:
    explicit OverviewSeedCache(OverviewSeed seed);

    const OverviewSeed* find(const geo::height_tiles::TileId& tile) const;
    bool contains(const geo::height_tiles::TileId& tile) const { return find(tile) != nullptr; }
    std::size_t size() const noexcept { return seeds_.size(); }
    // Inserts `seed` under `key` unless the key is held already; a seed of
    // another tile is refused ("overview loader returned tile … for
    // requested tile …") and nothing is inserted.
    Result<void, std::string> insert(const geo::height_tiles::TileId& key, OverviewSeed seed);

private:
    std::unordered_map<geo::height_tiles::TileId, OverviewSeed> seeds_;
};

}  // namespace qv::terrain::globe_scene
