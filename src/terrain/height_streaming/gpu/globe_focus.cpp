#include "terrain/height_streaming/gpu/globe_focus.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <unordered_set>

#include "terrain/clipmap/level.hpp"
#include "terrain/height_streaming/clipmap_streamer.hpp"

namespace qv::terrain::height_streaming {
namespace {

// The tangent rings never list more than this many footprints; the outer
// rings reuse the last one, which already reaches far past the focus.
constexpr std::uint32_t kMaxGlobeFootprints = 5;

bool finite_non_zero(const foundation::math::DVec3& v) { return foundation::math::all_finite(v) && length(v) != 0.0; }

foundation::math::DMat4 tangent_frame_at(const foundation::math::DVec3& point) {
    const double r = length(point);
    const double lon = std::atan2(point[1], point[0]);
    const double lat = std::asin(std::clamp(point[2] / r, -1.0, 1.0));
    const foundation::math::DVec3 east{-std::sin(lon), std::cos(lon), 0.0};
    const foundation::math::DVec3 north{-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
    const foundation::math::DVec3 up{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    // Columns east, north, up: local tangent coordinates to ECEF.
    foundation::math::DMat4 frame{};
    for (int row = 0; row < 3; ++row) {
        frame.at(row, 0) = east[row];
        frame.at(row, 1) = north[row];
        frame.at(row, 2) = up[row];
    }
    frame.at(3, 3) = 1.0;
    return frame;
}

Error invalid_candidate() { return Error::invalid_argument("globe streaming candidate center is invalid"); }

}  // namespace

Result<GlobeStreamingState> make_globe_streaming_state(float terrain_extent_m) {
    const double above = std::max(static_cast<double>(terrain_extent_m), 1.0);
    auto frame = terrain::globe::GlobeFrame::globe({kGlobeStreamingRadius + above, 0.0, 0.0}, kGlobeStreamingRadius);
    if (!frame) return unexpected(Error::render("cannot create RIDEV globe frame: " + std::string(frame.error().message())));
    if (!(std::isfinite(terrain_extent_m) && terrain_extent_m > 0.0f))
        return unexpected(Error::render("cannot create RIDEV globe clipmap streamer"));
    GlobeStreamingState state;
    state.frame = *frame;
    state.tangent_frame = tangent_frame_at(state.render_center);
    return state;
}

std::optional<foundation::math::DVec3> focus_below_camera(const foundation::math::DVec3& camera) {
    const double sum = (camera[0] * camera[0] + camera[1] * camera[1]) + camera[2] * camera[2];
    if (!(std::isfinite(camera[0]) && std::isfinite(camera[1]) && std::isfinite(camera[2])) || sum == 0.0)
        return std::nullopt;
    const double scale = 1.0 / std::sqrt(sum) * kGlobeStreamingRadius;
    return foundation::math::DVec3{camera[0] * scale, camera[1] * scale, camera[2] * scale};
}

GlobeTargetTile globe_target_tile(const foundation::math::DVec3& point, std::uint32_t lod) {
    constexpr double pi = std::numbers::pi;
    const double r = length(point);
    const double lon = std::atan2(point[1], point[0]);
    const double lat = std::asin(std::clamp(point[2] / r, -1.0, 1.0));
    const double n = std::ldexp(1.0, static_cast<int>(lod));
    const auto tiles = std::uint64_t{1} << lod;
    const double column = std::floor((lon / (2.0 * pi) + 0.5) * n);
    const double row = std::floor((0.5 - lat / pi) * n);
    GlobeTargetTile tile;
    // +180 degrees lands one past the last column and wraps onto column 0.
    tile.x = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::clamp(column, 0.0, n)) % tiles);
    tile.y = static_cast<std::uint32_t>(std::clamp(row, 0.0, n - 1.0));
    return tile;
}

namespace {

double globe_clipmap_cell(const terrain::clipmap::ClipmapConfig& config, float terrain_extent_m) {
    return static_cast<double>(terrain_extent_m) / (8.0 * static_cast<double>(config.center_resolution));
}

}  // namespace

float globe_reanchor_threshold(const terrain::clipmap::ClipmapConfig& config, float terrain_extent_m) {
    return static_cast<float>(globe_clipmap_cell(config, terrain_extent_m));
}

Result<std::vector<TileId>> update_globe_focus(GlobeStreamingState& state, const GlobeFocusRequest& request,
                                               std::vector<std::vector<TileId>>* levels) {
    const std::uint64_t capacity = request.capacity;
    const std::uint32_t lod = request.target_lod;
    if (capacity <= lod)
        return unexpected(Error::budget("height atlas capacity " + std::to_string(capacity) + " cannot hold the " +
                                        std::to_string(lod) + " local ancestors plus one target-LOD leaf"));
    if (capacity - lod <= request.context_tiles)
        return unexpected(Error::budget("height atlas capacity " + std::to_string(capacity) + " cannot hold " +
                                        std::to_string(request.context_tiles) +
                                        " context tiles plus the target-LOD footprint"));
    const std::uint64_t leaf_budget = capacity - lod - request.context_tiles;

    if (!finite_non_zero(request.camera))
        return unexpected(Error::invalid_argument("globe streaming camera anchor must be finite and non-zero"));
    if (!finite_non_zero(request.focus))
        return unexpected(Error::invalid_argument("globe streaming focus must be finite and non-zero"));
    if (!finite_non_zero(state.render_center)) return unexpected(invalid_candidate());

    const double center_length = length(state.render_center);
    const double focus_length = length(request.focus);
    const foundation::math::DVec3 candidate{request.focus[0] / focus_length * center_length,
                                 request.focus[1] / focus_length * center_length,
                                 request.focus[2] / focus_length * center_length};
    const terrain::clipmap::ClipmapConfig& config = request.config;
    if (!finite_non_zero(candidate) || !(std::isfinite(request.terrain_extent_m) && request.terrain_extent_m > 0.0f) ||
        config.ring_resolution == 0 || config.center_resolution == 0)
        return unexpected(invalid_candidate());

    if (lod >= 32)
        return unexpected(
            Error::invalid_argument("globe target LOD " + std::to_string(lod) + " exceeds the u32 tile address space"));
    const GlobeTargetTile target = globe_target_tile(candidate, lod);

    const double cell = globe_clipmap_cell(config, request.terrain_extent_m);
    const terrain::clipmap::ClipmapLevel footprint_level = terrain::clipmap::ClipmapLevel::globe(
        config, tangent_frame_at(candidate), state.frame, candidate, request.terrain_extent_m, static_cast<float>(cell));
    std::vector<double> radii{static_cast<double>(config.center_resolution) * cell * 0.5};
    const std::uint32_t footprints = std::min(config.ring_count + 1, kMaxGlobeFootprints);
    while (radii.size() < footprints) {
        const auto i = static_cast<int>(radii.size() - 1);
        radii.push_back(radii.back() + std::ldexp(1.0, i) * cell * static_cast<double>(config.ring_resolution));
    }
    // The caps grow with the radius, so the widest one holds every tile of
    // the others: its count is the footprint's, known before listing any.
    std::uint64_t needed = 0;
    for (double radius : radii) needed = std::max(needed, footprint_level.globe_tile_count(lod, radius));
    if (needed == 0)
        return unexpected(Error::invalid_argument("globe target-LOD " + std::to_string(lod) + " footprint is empty"));
    if (needed > leaf_budget)
        return unexpected(Error::budget("complete globe target-LOD " + std::to_string(lod) + " footprint needs " +
                                        std::to_string(needed) + " leaf slots, but only " +
                                        std::to_string(leaf_budget) +
                                        " remain after reserving local ancestors"));
    std::vector<TileId> footprint;
    std::vector<std::vector<TileId>> per_level;
    std::unordered_set<TileId, geo::height_tiles::TileIdHash> listed;
    for (double radius : radii) {
        std::vector<TileId> ring;
        footprint_level.append_globe_tiles(lod, ring, radius);
        sort_globe_footprint(ring, lod, target.x, target.y);
        for (const TileId& tile : ring)
            if (listed.insert(tile).second) footprint.push_back(tile);
        per_level.push_back(std::move(ring));
    }

    const foundation::math::DVec3& anchor = state.frame.anchor;
    const double moved = length(request.camera - anchor);
    if (!std::isfinite(moved)) return unexpected(Error::invalid_argument("globe clipmap camera displacement is out of range"));
    if (moved > cell / 2.0) {
        auto frame = terrain::globe::GlobeFrame::globe(request.camera, kGlobeStreamingRadius);
        if (!frame)
            return unexpected(Error::render("globe clipmap reanchor failed: " + std::string(frame.error().message())));
        state.frame = *frame;
    }
    const double drift = length(candidate - state.render_center);
    if (drift >= cell / 2.0) {
        state.render_center = candidate;
        state.tangent_frame = tangent_frame_at(candidate);
    }
    if (levels) *levels = std::move(per_level);
    return footprint;
}

}  // namespace qv::terrain::height_streaming
