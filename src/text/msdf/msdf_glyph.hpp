// One glyph of a font chain made ready for a distance-field bake: closed
// polylines in pixels at the bake size (y down, origin at the pen on the
// baseline), its bounds, advance and the atlas cell it needs; and the edge
// colouring that gives each straight edge the channels it feeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/font/font_collection.hpp"
#include "text/font/font_error.hpp"

namespace qv::text::msdf {

// The largest atlas side and three-channel image a bake will produce.
inline constexpr std::uint64_t kMaxAtlasSide = 16384;
inline constexpr std::uint64_t kMaxAtlasBytes = std::uint64_t{1} << 30;
// A glyph's outline may span this many ems of the bake size; a box far
// beyond the em is a damaged or hostile font, not a glyph to bake.
inline constexpr double kMaxGlyphEms = 16.0;
// The distance work of a bake: every edge of a glyph is measured at every
// pixel of the cell it is baked in (the atlas' largest), some 70 times per
// pixel with the coverage correction, and compared with every other edge
// of its glyph where contours may overlap. A bake may take what its glyphs
// would need if each had up to kWorkEdgesPerGlyph edges in a cell of
// kWorkEmsPerGlyph ems a side (far above any sound font), and at least
// kMinBakeWork; asking for more is refused before any pixel is computed.
inline constexpr std::uint64_t kWorkEdgesPerGlyph = 1024;
inline constexpr double kWorkEmsPerGlyph = 4.0;
inline constexpr std::uint64_t kMinBakeWork = std::uint64_t{1} << 22;

// The work limit of a bake of `glyphs` glyphs at `font_size` with `pad`
// pixels around each cell.
std::uint64_t bake_work_limit(std::size_t glyphs, float font_size, std::uint64_t pad);

struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point&) const = default;
};

// A closed contour repeats its first point as its last; n points, n - 1 edges.
using Contour = std::vector<Point>;

struct PreparedGlyph {
    std::vector<Contour> contours;  // never an empty one
    std::size_t font_index = 0;
    Point min{};
    Point max{};
    std::uint32_t codepoint = 0;  // 0: requested for no character
    float advance = 0;
    std::uint32_t cell_width = 0;
    std::uint32_t cell_height = 0;
    std::uint16_t glyph_id = 0;
};

// Channel sets: red 1, green 2, blue 4.
enum Channel : std::uint8_t { kRed = 1, kGreen = 2, kBlue = 4 };
inline constexpr std::uint8_t kWhite = 7;
inline constexpr std::uint8_t kCyan = 6;
inline constexpr std::uint8_t kMagenta = 5;
inline constexpr std::uint8_t kYellow = 3;

struct Edge {
    Point from{};
    Point to{};
    std::uint8_t color = kWhite;
    bool operator==(const Edge&) const = default;
};

// Why a bake stops: a font error, an atlas (or a glyph's cell) larger
// than the bake limit, a glyph whose box is far beyond the em, or more
// distance work than a bake may take.
struct BakeError {
    enum class Kind : std::uint8_t { Font, Limit, GlyphBox, Work };
    Kind kind = Kind::Font;
    text::font::TextError font;
    std::uint64_t width = 0;  // Limit, GlyphBox: pixels
    std::uint64_t height = 0;
    std::uint16_t glyph_id = 0;    // GlyphBox
    std::size_t font_index = 0;    // GlyphBox
    float font_size = 0;           // GlyphBox
    std::uint64_t work = 0;        // Work: cell pixels × edges plus edge pairs, and its limit
    std::uint64_t work_limit = 0;

    static BakeError limit(std::uint64_t width, std::uint64_t height);
    static BakeError glyph_box(std::size_t font_index, std::uint16_t glyph_id, std::uint64_t width,
                               std::uint64_t height, float font_size);
    static BakeError too_much_work(std::uint64_t work, std::uint64_t work_limit);
    std::string message() const;
};

// Cell pixels × edges of a bake whose cells are `cell_width` × `cell_height`
// (saturating).
std::uint64_t bake_work(std::uint64_t cell_width, std::uint64_t cell_height, std::uint64_t edges);

// True when an atlas of this size may be baked.
bool within_bake_limit(std::uint64_t width, std::uint64_t height);

// A glyph outline (font units, y down) as contours in pixels: curves
// flattened to within 0.125 px, each closed sub-path ending on its start.
std::vector<Contour> flatten_outline(const text::font::PathBuilder& path, float scale);

// `pad` is the margin on every side of the cell, in pixels.
Result<PreparedGlyph, BakeError> prepare_glyph(text::font::ChainFaces& faces, std::size_t font_index, std::uint16_t glyph_id,
                                               std::uint32_t codepoint, float font_size, std::uint64_t pad);

// Of the candidate vertex indices, the one whose point sorts first by x,
// then y, then by the point after it (IEEE total order); 0 without candidates.
std::size_t canonical_index(std::span<const Point> points, std::span<const std::size_t> candidates);
// Ascending indices of the vertices where the contour turns by more than
// 0.75 radians.
std::vector<std::size_t> sharp_corners(std::span<const Point> contour);
// The glyph's edges, contours in canonical order, each coloured.
std::vector<Edge> color_contours(const std::vector<Contour>& contours);

}  // namespace qv::text::msdf
