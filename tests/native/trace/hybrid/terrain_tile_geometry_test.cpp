/*
 * Checks how a tile is placed within a full frame, from a pixel offset, a sensor rectangle, both
 * or neither. Small builders make each request, and one table runs them all through the same test,
 * which compares either the placement or the exact refusal. Accepted rows expect the missing half
 * of the placement to be derived from the given one.
 */
#include "trace/hybrid/terrain_tile_geometry.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::trace::hybrid {
namespace {

using Offset = std::pair<std::uint32_t, std::uint32_t>;
using Rect = std::array<float, 4>;

// One row of the table. The last three fields are compared only when refusal is null, so refused
// rows leave them empty.
struct TileCase {
    const char* name;
    TerrainTileRequest request;
    const char* refusal;  // nullptr when accepted
    Offset origin;
    // Left, top, right and bottom as fractions of the full frame.
    Rect rect;
    bool seamless;
};

TerrainTileRequest tile(std::uint32_t w, std::uint32_t h) {
    TerrainTileRequest r;
    r.width = w;
    r.height = h;
    return r;
}

// A tile of w x h pixels cut from a frame of fw x fh. Giving the frame size makes a tile seamless
// in the table even when the tile fills the frame.
TerrainTileRequest framed(std::uint32_t w, std::uint32_t h, std::uint32_t fw, std::uint32_t fh) {
    TerrainTileRequest r = tile(w, h);
    r.full_width = fw;
    r.full_height = fh;
    return r;
}

// Edits a copy of the request and returns it, so that a row can change fields inside its
// initialiser.
template <class F>
TerrainTileRequest with(TerrainTileRequest r, F f) {
    f(r);
    return r;
}

class TerrainTileGeometryTable : public ::testing::TestWithParam<TileCase> {};

TEST_P(TerrainTileGeometryTable, PlacesTheTileOrRefusesTheFirstInconsistency) {
    const TileCase& c = GetParam();
    auto placed = terrain_tile_geometry(c.request);
    if (c.refusal) {
        ASSERT_FALSE(placed.ok());
        EXPECT_EQ(placed.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(placed.error().message(), c.refusal);
        // A refused request has no placement, so the checks below must not be reached.
        return;
    }
    ASSERT_TRUE(placed.ok()) << placed.error().message();
    EXPECT_EQ(placed->origin, c.origin);
    // Compared exactly: an accepted rectangle must come back as it was given, without snapping to
    // the pixel grid, as span_within shows with 0.5000005.
    EXPECT_EQ(placed->sensor_rect, c.rect);
    EXPECT_EQ(placed->seamless, c.seamless);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerrainTileGeometryTable,
    ::testing::Values(
        TileCase{"plain", tile(64, 64), nullptr, {0, 0}, {0, 0, 1, 1}, false},
        TileCase{"zero_offset", with(tile(8, 8), [](auto& r) { r.pixel_offset = Offset{0, 0}; }), nullptr, {0, 0},
                 {0, 0, 1, 1}, false},
        TileCase{"whole_rect", with(tile(8, 8), [](auto& r) { r.sensor_rect = Rect{0, 0, 1, 1}; }), nullptr, {0, 0},
                 {0, 0, 1, 1}, false},
        TileCase{"full_frame_given", framed(8, 8, 8, 8), nullptr, {0, 0}, {0, 0, 1, 1}, true},
        TileCase{"orthographic", with(tile(8, 8), [](auto& r) { r.camera_model = 1; }), nullptr, {0, 0},
                 {0, 0, 1, 1}, true},
        TileCase{"off_axis", with(tile(8, 8), [](auto& r) { r.camera_model = 2; }), nullptr, {0, 0}, {0, 0, 1, 1},
                 true},
        TileCase{"right_half", with(framed(64, 64, 128, 64), [](auto& r) { r.sensor_rect = Rect{0.5f, 0, 1, 1}; }),
                 nullptr, {64, 0}, {0.5f, 0, 1, 1}, true},
        TileCase{"right_half_offset", with(framed(64, 64, 128, 64), [](auto& r) {
                     // Both forms are given and agree, since 0.5 * 128 is 64, so the result is the
                     // same as with the rectangle alone.
                     r.sensor_rect = Rect{0.5f, 0, 1, 1};
                     r.pixel_offset = Offset{64, 0};
                 }), nullptr, {64, 0}, {0.5f, 0, 1, 1}, true},
        TileCase{"offset_mismatch", with(framed(64, 64, 128, 64), [](auto& r) {
                     // The rectangle starts at pixel 64, so an offset of 63 contradicts it.
                     // Neither one takes precedence; the request is refused.
                     r.sensor_rect = Rect{0.5f, 0, 1, 1};
                     r.pixel_offset = Offset{63, 0};
                 }), "pixel_offset (63, 0) does not match sensor_rect origin (64, 0)", {}, {}, false},
        TileCase{"centre_offset", with(framed(64, 32, 128, 64), [](auto& r) { r.pixel_offset = Offset{32, 16}; }),
                 nullptr, {32, 16}, {0.25f, 0.25f, 0.75f, 0.75f}, true},
        TileCase{"one_full_size", with(tile(8, 8), [](auto& r) { r.full_width = 8; }),
                 "full_width and full_height must be provided together", {}, {}, false},
        TileCase{"offset_without_frame", with(tile(8, 8), [](auto& r) { r.pixel_offset = Offset{8, 0}; }),
                 "offset renders require full_width and full_height", {}, {}, false},
        TileCase{"crop_without_frame", with(tile(8, 8), [](auto& r) { r.sensor_rect = Rect{0, 0, 0.5f, 1}; }),
                 "cropped sensor_rect requires full_width and full_height", {}, {}, false},
        TileCase{"span_off", with(framed(50, 100, 100, 100), [](auto& r) { r.sensor_rect = Rect{0, 0, 0.50004f, 1}; }),
                 "sensor_rect span must match the output tile dimensions", {}, {}, false},
        TileCase{"span_within", with(framed(50, 100, 100, 100),
                                     [](auto& r) { r.sensor_rect = Rect{0, 0, 0.5000005f, 1}; }),
                 nullptr, {0, 0}, {0, 0, 0.5000005f, 1}, true},
        TileCase{"height_span_off", with(framed(100, 50, 100, 100),
                                         [](auto& r) { r.sensor_rect = Rect{0, 0, 1, 0.50004f}; }),
                 "sensor_rect span must match the output tile dimensions", {}, {}, false},
        TileCase{"origin_off_grid", with(framed(50, 100, 100, 100),
                                         [](auto& r) { r.sensor_rect = Rect{0.003f, 0, 0.503f, 1}; }),
                 "sensor_rect origin must be pixel-aligned", {}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::trace::hybrid
