// The CPU tables that let the raster pass evaluate only the pixels a
// boundary touches: every layer's winding state at every pixel's left edge
// (row centre), the groups of records (components: the records of one ring
// or one stroke segment's outline) that touch each layer pixel, and the
// pixels to composite. Orders are fixed (crossings by x then stable id,
// components ascending) so the tables never depend on thread or GPU timing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "vector/coverage/primitive_records.hpp"

namespace qv::vector::coverage {

// The raster pass's active-list capacity: records of one layer at one pixel
// that overlap its row band. A pixel with more is rastered by the dense
// entry, which lists only the records reaching into parts of the pixel and
// streams the rest, up to kDenseRecordCapacity records in the row band.
inline constexpr std::uint32_t kActiveListCapacity = 96;
inline constexpr std::uint32_t kDenseRecordCapacity = 65536;
// The dense entry's cap on a pixel's local records (see raster_plan.cpp).
inline constexpr std::uint32_t kDenseLocalCapacity = 4096;
// The most records the general entry reads for one pixel (the records of
// all its components): a device may stop an invocation's loops long before
// a ring's 10^5 records (lavapipe: about 2^16 loop iterations in all), and
// every pixel of a long ring's box reading all its records is slow where
// the dense entry reads only the few reaching the pixel; a pixel listing
// more is rastered by the dense entry.
inline constexpr std::uint32_t kGeneralRecordLoop = 1024;
// A dense pixel's row is cut into spans, one invocation each, at heights
// where each span reaches at most kDenseSpanRecords of the cell's pieces
// (more where pieces overlap at one height), at most kDenseSpans of them.
inline constexpr std::uint32_t kDenseSpanRecords = 16;
inline constexpr std::uint32_t kDenseSpans = 32;
// ... and first into columns: one for every kDenseColumnRecords local
// records, a power of two up to kDenseColumns, each a cell with its own
// lists (kDenseHeaderWords words of header; see the raster shader).
inline constexpr std::uint32_t kDenseColumnRecords = 32;
inline constexpr std::uint32_t kDenseColumns = 32;
inline constexpr std::uint32_t kDenseHeaderWords = 9;
// A cell's local entry with this bit set is no record index but the offset
// of a line's part inside the cell, kDenseInlineWords words in the
// pixel-component list: the line's record index and the lowest and highest
// height of the part (f32 bits).
inline constexpr std::uint32_t kDenseInlinePiece = 0x80000000u;
inline constexpr std::uint32_t kDenseInlineWords = 3;
// The host tables of one scene (baselines, dispatch scratch) are held within
// this many bytes; a larger scene is refused (kind Budget) before any is made.
inline constexpr std::uint64_t kCoverageTableBudget = 536870912;

// Rows [first_row, first_row + rows) of the frame: the raster tables of a
// band index its pixels from the band's first row, so that a frame too
// large for one pass is rastered a band at a time into the one image.
struct RowBand {
    std::uint32_t first_row = 0;
    std::uint32_t rows = 0;
};

inline RowBand whole_frame(const CoverageGeometry& geometry) { return {0, geometry.height}; }

// What one band may take: its GPU buffers and readbacks on top of the bins
// within kCoverageTableBudget, and every list the raster binds whole within
// the storage binding every device offers (128 MiB).
inline constexpr std::uint64_t kCoverageWholeBindingBytes = 134217728;

struct PixelDispatchRecord {
    std::uint32_t pixel_offset = 0;  // layer * width * height + y * width + x
    std::uint32_t component_offset = 0;
    std::uint32_t component_count = 0;
    std::uint32_t reserved = 0;
};

struct PixelDispatchLists {
    // The simple records (one capsule component) first, then the general,
    // then the dense (more than kActiveListCapacity records in the row band).
    std::vector<PixelDispatchRecord> pixel_dispatch;
    std::vector<std::uint32_t> pixel_components;
    // first record index, record count, layer, simple flag
    std::vector<std::array<std::uint32_t, 4>> components;
    // y * width + x, ascending: every pixel some component touches.
    std::vector<std::uint32_t> resolve_pixels;
    std::uint32_t simple_dispatch_count = 0;
    // The dense records (one a span of a dense pixel's row) and the partial
    // areas they write past the coverage, one a span.
    std::uint32_t dense_dispatch_count = 0;
    std::uint32_t dense_partial_count = 0;
};

// i32 per layer pixel of the band at (layer * rows + y - first_row) * width
// + x: at the point (x, y + 0.5), the number of crossings strictly left of
// it (even-odd layers) or the sum of their windings (nonzero layers).
Result<std::vector<std::int32_t>> build_pixel_baselines(const CoverageGeometry& geometry, RowBand band);
inline Result<std::vector<std::int32_t>> build_pixel_baselines(const CoverageGeometry& geometry) {
    return build_pixel_baselines(geometry, whole_frame(geometry));
}
// (fill rule, 0, 0, 0) per layer.
std::vector<std::array<std::uint32_t, 4>> build_layer_rules(const CoverageGeometry& geometry);
// The band's dispatch records and resolve pixels, their offsets counted
// from the band's first row (layer * width * rows + (y - first_row) * width
// + x); the component list is the whole scene's.
Result<PixelDispatchLists> build_pixel_dispatch_lists(const CoverageGeometry& geometry, RowBand band);
inline Result<PixelDispatchLists> build_pixel_dispatch_lists(const CoverageGeometry& geometry) {
    return build_pixel_dispatch_lists(geometry, whole_frame(geometry));
}

// The frame cut into bands of whole rows, each within the band limits
// above, from a bound of every row's bytes (its dispatch records counted
// as one per component a pixel lists); the bins' bytes and tile count are
// the scene's. One band when the whole frame fits. A row that alone passes
// the limits, or a frame whose image and coverage the host cannot hold
// within the budget, is refused (kind Budget).
Result<std::vector<RowBand>> plan_row_bands(const CoverageGeometry& geometry, std::uint64_t bin_bytes,
                                            std::uint64_t tiles);

}  // namespace qv::vector::coverage
