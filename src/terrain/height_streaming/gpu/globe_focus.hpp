// Where planetary height streaming looks: the camera-relative frame the
// clipmap is built in, the clipmap's render centre on the globe, and the
// target-level footprint of tiles the clipmap needs around the focus. The
// footprint is refused before it is listed when it cannot fit the atlas,
// so a deep level with wide rings never enumerates millions of tiles.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "terrain/clipmap/config.hpp"
#include "foundation/core/result.hpp"
#include "terrain/globe/globe_frame.hpp"
#include "geo/height_tiles/tile_id.hpp"

namespace qv::terrain::height_streaming {

using geo::height_tiles::TileId;

// The sphere the streamed tiles are laid on, in metres.
inline constexpr double kGlobeStreamingRadius = 6371000.0;

struct GlobeStreamingState {
    terrain::globe::GlobeFrame frame;
    // On the sphere; its direction follows the focus, its length stays.
    foundation::math::DVec3 render_center{kGlobeStreamingRadius, 0.0, 0.0};
    // Columns east, north and up at the render centre, in ECEF.
    foundation::math::DMat4 tangent_frame{};
};

// The frame anchored on the equator at longitude 0, just above the terrain
// ("cannot create RIDEV globe frame: …"), with the render centre below it.
Result<GlobeStreamingState> make_globe_streaming_state(float terrain_extent_m);

struct GlobeFocusRequest {
    foundation::math::DVec3 camera{};
    foundation::math::DVec3 focus{};
    terrain::clipmap::ClipmapConfig config;
    float terrain_extent_m = 0.0f;
    std::uint32_t target_lod = 0;
    std::uint64_t capacity = 0;
    std::uint64_t context_tiles = 0;
};

struct GlobeTargetTile {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

// The tile of level `lod` holding the direction `point`: columns from -180
// degrees eastwards (wrapping, so +180 and -180 meet), rows from the north
// pole. `lod` must be below 32.
GlobeTargetTile globe_target_tile(const foundation::math::DVec3& point, std::uint32_t lod);

// The point of the streaming sphere straight below `camera` (ECEF): each
// component times 1 / |camera| times the radius. Nothing for a camera with
// a non-finite component or at the centre.
std::optional<foundation::math::DVec3> focus_below_camera(const foundation::math::DVec3& camera);

// The clipmap's finest cell in metres, as f32: a step reanchors the frame
// at its camera once the camera lies more than half of it from the anchor.
float globe_reanchor_threshold(const terrain::clipmap::ClipmapConfig& config, float terrain_extent_m);

// Where a globe runtime's frame is anchored and the threshold it
// reanchors by.
struct GlobeReanchorState {
    foundation::math::DVec3 anchor{};
    float threshold_m = 0.0f;
};

// Moves the state to the camera and focus and returns the footprint the
// clipmap needs at the target level, nearest the focus first and without
// repeats. Fails with the fixed texts of planetary streaming, leaving the
// state as it was when the inputs are refused before re-anchoring. With
// `levels`, also gives each level's own footprint (the centre block's
// first, then the caps out to each ring's outer edge, at most five), each
// nearest first: the frame reads a ring's readiness from them.
Result<std::vector<TileId>> update_globe_focus(GlobeStreamingState& state, const GlobeFocusRequest& request,
                                               std::vector<std::vector<TileId>>* levels = nullptr);

}  // namespace qv::terrain::height_streaming
