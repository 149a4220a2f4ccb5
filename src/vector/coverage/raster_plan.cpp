#include "vector/coverage/raster_plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <cstring>
#include <optional>
#include <string>

#include "vector/coverage/checked_size.hpp"
#include "vector/coverage/pinned_crossing.hpp"

namespace qv::vector::coverage {

namespace {

constexpr std::uint32_t kNoOrdinal = std::numeric_limits<std::uint32_t>::max();

Unexpected<Error> raster_budget(std::string_view what) {
    return unexpected(Error::budget("vector_coverage_raster_budget: " + std::string(what)));
}

Unexpected<Error> tables_over_budget(std::string_view tables, std::uint64_t bytes_or_more) {
    return raster_budget(std::string(tables) + " need " + std::to_string(bytes_or_more) +
                         " bytes or more, over the budget of " + std::to_string(kCoverageTableBudget));
}

// floor or ceil of a bound, clamped into [0, limit] (NaN: 0).
std::uint32_t clamped(double value, std::uint32_t limit) {
    if (!(value == value)) return 0;
    return static_cast<std::uint32_t>(std::clamp(value, 0.0, static_cast<double>(limit)));
}

struct Crossing {
    double x;
    std::int32_t winding;
    std::uint32_t stable_id;
};

// Total order of doubles (NaN never occurs here: it is never stored), then
// the stable id.
bool crossing_before(const Crossing& a, const Crossing& b) {
    if (a.x < b.x) return true;
    if (b.x < a.x) return false;
    if (std::signbit(a.x) != std::signbit(b.x)) return std::signbit(a.x);
    return a.stable_id < b.stable_id;
}

// The rows [first, end) whose centre line a record's bounds may cross.
std::pair<std::uint32_t, std::uint32_t> record_rows(const PrimitiveRecord& record, std::uint32_t height) {
    const double first = std::max(std::floor(static_cast<double>(record.bounds[1])), 0.0);
    const double end = std::min(static_cast<double>(height), std::max(std::ceil(static_cast<double>(record.bounds[3])), 0.0));
    return {clamped(first, height), clamped(end, height)};
}

// The boundary's x on the line y = yc, or nothing where the record does not
// cross it (bounds min y <= yc < bounds max y). The x is the raster shader's
// own single-precision value, so that the shader, which takes a baseline
// from the row centre to each slab, removes exactly the crossings counted
// here.
std::optional<double> crossing_x(const PrimitiveRecord& record, float yc) {
    if (!(record.bounds[1] <= yc && yc < record.bounds[3])) return std::nullopt;
    const float x = pinned_crossing_x(record, yc);
    if (std::isnan(x)) return std::nullopt;  // never left of a pixel
    return static_cast<double>(x);
}

struct PixelRect {
    std::uint32_t x0, x1, y0, y1;  // [x0, x1) x [y0, y1)
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// The pixels a component's box touches. A box ending exactly on a pixel's
// left edge still takes that pixel: its crossing there is not in the
// pixel's baseline (only crossings strictly left are), so the raster must
// see the piece to close the run it opened.
PixelRect component_rect(const CoverageBox& bin, std::uint32_t width, std::uint32_t height) {
    return {clamped(std::floor(static_cast<double>(bin[0])), width),
            clamped(std::floor(static_cast<double>(bin[2])) + 1.0, width),
            clamped(std::floor(static_cast<double>(bin[1])), height), clamped(std::ceil(static_cast<double>(bin[3])), height)};
}

std::uint32_t bits_of(float v) {
    std::uint32_t out = 0;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

Unexpected<Error> band_outside_frame() {
    return unexpected(Error::render("vector_coverage_raster_internal: row band outside the frame"));
}

std::string active_list_overflow(std::uint64_t pixel_offset, std::uint32_t required) {
    return "{\"status\":\"vector_coverage_active_list_overflow\",\"pixel_offset\":" + std::to_string(pixel_offset) +
           ",\"required\":" + std::to_string(required) + ",\"capacity\":" + std::to_string(kDenseRecordCapacity) + "}";
}

// Consecutive records of one layer with the same bin box, in order: first
// record, count, layer, simple flag (one isolated capsule: two lines and
// four arcs).
Result<std::vector<std::array<std::uint32_t, 4>>> group_components(const std::vector<PrimitiveRecord>& records) {
    std::vector<std::array<std::uint32_t, 4>> components;
    for (std::size_t first = 0; first < records.size();) {
        std::size_t end = first + 1;
        while (end < records.size() && records[end].layer() == records[first].layer() &&
               std::memcmp(records[end].bin_bounds.data(), records[first].bin_bounds.data(), sizeof(CoverageBox)) == 0)
            ++end;
        const std::size_t count = end - first;
        if (count > std::numeric_limits<std::uint32_t>::max())
            return raster_budget("component size exceeds u32");
        std::size_t lines = 0, arcs = 0;
        for (std::size_t i = first; i < end; ++i) (records[i].kind() == kPrimitiveArc ? arcs : lines) += 1;
        const bool simple = count == 6 && lines == 2 && arcs == 4;
        components.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count),
                              records[first].layer(), simple ? 1u : 0u});
        first = end;
    }
    return components;
}

// Heights sorted, equal heights merged (a vertex inside a chain of left
// records ends one and starts the next: they cancel), zero changes dropped.
void merge_heights(std::vector<std::pair<float, std::int32_t>>& events) {
    std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < events.size();) {
        std::int32_t change = 0;
        std::size_t j = i;
        for (; j < events.size() && events[j].first == events[i].first; ++j) change += events[j].second;
        if (change != 0) events[kept++] = {events[i].first, change};
        i = j;
    }
    events.resize(kept);
}

// The records crossing each band of a row holding a dense pixel, listed by
// layer and row of the band.
Result<std::vector<std::vector<std::uint32_t>>> dense_row_records(const CoverageGeometry& geometry, RowBand band,
                                                                  const std::vector<PixelDispatchRecord>& dense_records) {
    const std::uint64_t width = geometry.width;
    const std::uint64_t pixels = width * band.rows;
    const std::uint64_t rows = band.rows;
    const std::uint32_t band_end = band.first_row + band.rows;
    std::vector<std::uint8_t> dense_row(geometry.layers.size() * rows, 0);
    for (const PixelDispatchRecord& record : dense_records)
        dense_row[record.pixel_offset / pixels * rows + record.pixel_offset % pixels / width] = 1;
    std::vector<std::vector<std::uint32_t>> row_records(dense_row.size());
    std::uint64_t bucketed = 0;
    for (std::size_t i = 0; i < geometry.primitives.size(); ++i) {
        const PrimitiveRecord& record = geometry.primitives[i];
        if (record.winding() == 0 || record.layer() >= geometry.layers.size()) continue;
        const auto [first, end] = record_rows(record, geometry.height);
        for (std::uint32_t r = std::max(first, band.first_row); r < std::min(end, band_end); ++r) {
            const std::uint64_t list = std::uint64_t{record.layer()} * rows + (r - band.first_row);
            if (!dense_row[list] || !(record.bounds[3] > static_cast<float>(r) && record.bounds[1] < static_cast<float>(r + 1)))
                continue;
            if (++bucketed > kCoverageTableBudget / sizeof(std::uint32_t))
                return tables_over_budget("dense row lists", bucketed * sizeof(std::uint32_t));
            row_records[list].push_back(static_cast<std::uint32_t>(i));
        }
    }
    return row_records;
}

// A part of the boundary wholly left of a cell of the row [top, bottom),
// crossed from height lo to hi: in the state at the row's top edge, or a
// start and a stop inside the row. Decided by its heights alone, never by a
// rounded x.
void add_left(float top, float bottom, float lo, float hi, std::int32_t winding, std::int32_t& state,
              std::vector<std::pair<float, std::int32_t>>& out) {
    if (!(lo < hi) || !(hi > top) || !(lo < bottom)) return;
    if (lo <= top) state += winding;
    else out.push_back({lo, winding});
    if (hi < bottom) out.push_back({hi, -winding});
}

// What the cells of one dense pixel share: its record, its row, its local
// records, the merged heights and the state of the records wholly left of
// it, and its first partial slot.
struct DensePixel {
    const PixelDispatchRecord& record;
    float top = 0.0f, bottom = 0.0f;
    const std::vector<std::uint32_t>& locals;
    const std::vector<std::pair<float, std::int32_t>>& events;
    std::int32_t state = 0;
    std::uint64_t first_slot = 0;
};

// One cell's lists, reused from cell to cell.
struct DenseCell {
    float xa = 0.0f, xb = 0.0f;
    std::int32_t state = 0;
    std::vector<std::uint32_t> locals, pieces;
    std::vector<std::pair<float, std::int32_t>> events;
    std::vector<float> span_heights, piece_lo, piece_hi;
};

// Where the dense lists go: the span records, the component lists, the
// partial slots so far, and where each cell of the pixel waits for the
// pixel's slot count.
struct DenseOutput {
    std::vector<PixelDispatchRecord>& spans;
    std::vector<std::uint32_t>& pixel_components;
    std::uint64_t& slots;
    std::vector<std::size_t>& total_at;
};

// The cell's local pieces: a line crossing a side of the cell is cut there,
// its part inside listed as the line between two heights; its part left of
// the cell, and every record wholly left of it, join the cell's heights and
// its state at the row's top edge.
void cut_cell_pieces(const CoverageGeometry& geometry, const DensePixel& pixel, DenseCell& cell) {
    cell.locals.clear();
    cell.pieces.clear();
    cell.events = pixel.events;
    cell.state = pixel.state;
    for (const std::uint32_t index : pixel.locals) {
        const PrimitiveRecord& p = geometry.primitives[index];
        if (p.bounds[2] < cell.xa) {
            add_left(pixel.top, pixel.bottom, p.bounds[1], p.bounds[3], p.winding(), cell.state, cell.events);
            continue;
        }
        if (p.bounds[0] > cell.xb) continue;
        if (p.kind() != kPrimitiveLine || (p.bounds[0] >= cell.xa && p.bounds[2] <= cell.xb)) {
            cell.locals.push_back(index);
            continue;
        }
        // The heights where the line crosses the cell's sides bound
        // its part inside; the part left of xa runs from its left
        // end to the crossing. Both share the one rounded height.
        const double x0 = p.geometry[0], y0 = p.geometry[1], x1 = p.geometry[2], y1 = p.geometry[3];
        const auto height_at = [&](float side) {
            const double t = (static_cast<double>(side) - x0) / (x1 - x0);
            const auto h = static_cast<float>(y0 + t * (y1 - y0));
            return std::clamp(h, p.bounds[1], p.bounds[3]);
        };
        const auto inside_height = [&](float x, float y) {
            return x < cell.xa ? height_at(cell.xa) : x > cell.xb ? height_at(cell.xb) : y;
        };
        const float from = inside_height(p.geometry[0], p.geometry[1]);
        const float to = inside_height(p.geometry[2], p.geometry[3]);
        if (p.bounds[0] < cell.xa) {
            const float end_y = p.geometry[0] < cell.xa ? p.geometry[1] : p.geometry[3];
            const float cut = height_at(cell.xa);
            add_left(pixel.top, pixel.bottom, std::min(end_y, cut), std::max(end_y, cut), p.winding(), cell.state,
                     cell.events);
        }
        if (from == to) continue;  // no height inside the cell: never crossed there
        cell.locals.push_back(kDenseInlinePiece);  // its offset, once known
        cell.pieces.insert(cell.pieces.end(), {index, bits_of(std::min(from, to)), bits_of(std::max(from, to))});
    }
    // The pixel's heights are merged already: only the cell's own
    // are sorted before the two are merged.
    std::sort(cell.events.begin() + static_cast<std::ptrdiff_t>(pixel.events.size()), cell.events.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::inplace_merge(cell.events.begin(), cell.events.begin() + static_cast<std::ptrdiff_t>(pixel.events.size()),
                       cell.events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    merge_heights(cell.events);
}

// Spans of the row, cut where the pieces allow: each span's top and bottom
// heights listed, so that no span reaches more than a share of the cell's
// pieces (where pieces overlap at one height the shader halves a span
// further).
void cut_cell_spans(const CoverageGeometry& geometry, const DensePixel& pixel, DenseCell& cell) {
    cell.span_heights.clear();
    cell.piece_lo.clear();
    cell.piece_hi.clear();
    for (std::size_t i = 0, inline_at = 0; i < cell.locals.size(); ++i) {
        float lo, hi;
        if (cell.locals[i] == kDenseInlinePiece) {
            std::memcpy(&lo, &cell.pieces[inline_at + 1], sizeof lo);
            std::memcpy(&hi, &cell.pieces[inline_at + 2], sizeof hi);
            inline_at += kDenseInlineWords;
        } else {
            lo = geometry.primitives[cell.locals[i]].bounds[1];
            hi = geometry.primitives[cell.locals[i]].bounds[3];
        }
        cell.piece_lo.push_back(std::clamp(lo, pixel.top, pixel.bottom));
        cell.piece_hi.push_back(std::clamp(hi, pixel.top, pixel.bottom));
    }
    std::sort(cell.piece_lo.begin(), cell.piece_lo.end());
    std::sort(cell.piece_hi.begin(), cell.piece_hi.end());
    for (std::size_t share = kDenseSpanRecords;; share *= 2) {
        cell.span_heights.assign(1, pixel.top);
        while (cell.span_heights.back() < pixel.bottom && cell.span_heights.size() <= kDenseSpans) {
            const float start = cell.span_heights.back();
            // Pieces overlapping [start, end): those starting below
            // end, less those ending at or above start.
            const std::size_t below = static_cast<std::size_t>(
                std::upper_bound(cell.piece_hi.begin(), cell.piece_hi.end(), start) - cell.piece_hi.begin());
            float end = pixel.bottom;
            if (below + share < cell.piece_lo.size()) end = cell.piece_lo[below + share];
            if (!(end > start)) {
                const auto next = std::upper_bound(cell.piece_lo.begin(), cell.piece_lo.end(), start);
                end = next == cell.piece_lo.end() ? pixel.bottom : *next;
            }
            cell.span_heights.push_back(end);
        }
        if (cell.span_heights.back() >= pixel.bottom && cell.span_heights.size() <= kDenseSpans + 1) break;
    }
    cell.span_heights.back() = pixel.bottom;
}

// The cell's span records (one per span, `reserved` its partial slot) and
// its list: header, span heights, local records (cut pieces as the inline
// flag plus the offset of their words), heights, then the pieces' words.
Result<void> append_cell_lists(const DensePixel& pixel, const DenseCell& cell, DenseOutput out) {
    const auto span_count = static_cast<std::uint32_t>(cell.span_heights.size() - 1);
    if (out.slots + span_count > std::numeric_limits<std::uint32_t>::max())
        return raster_budget("dense partial slots exceed u32");
    const std::uint64_t payload = kDenseHeaderWords + cell.span_heights.size() + cell.locals.size() +
                                  2 * cell.events.size() + cell.pieces.size();
    if (out.pixel_components.size() + payload >= kDenseInlinePiece ||
        (out.pixel_components.size() + payload) * sizeof(std::uint32_t) > kCoverageTableBudget)
        return tables_over_budget("dense pixel lists", (out.pixel_components.size() + payload) * sizeof(std::uint32_t));
    PixelDispatchRecord span = pixel.record;
    span.component_offset = static_cast<std::uint32_t>(out.pixel_components.size());
    span.component_count = static_cast<std::uint32_t>(payload);
    for (std::uint32_t k = 0; k < span_count; ++k) {
        span.reserved = static_cast<std::uint32_t>(out.slots + k);
        out.spans.push_back(span);
    }
    out.pixel_components.push_back(static_cast<std::uint32_t>(cell.locals.size()));
    out.pixel_components.push_back(static_cast<std::uint32_t>(cell.events.size()));
    out.pixel_components.push_back(span_count);
    out.pixel_components.push_back(static_cast<std::uint32_t>(out.slots));
    out.pixel_components.push_back(static_cast<std::uint32_t>(pixel.first_slot));
    out.total_at.push_back(out.pixel_components.size());
    out.pixel_components.push_back(0);  // the pixel's slot count, once known
    out.pixel_components.push_back(bits_of(cell.xa));
    out.pixel_components.push_back(bits_of(cell.xb));
    out.pixel_components.push_back(static_cast<std::uint32_t>(cell.state));
    for (const float h : cell.span_heights) out.pixel_components.push_back(bits_of(h));
    // Cut pieces are listed as the inline flag plus the offset of
    // their words, which follow the heights.
    std::uint64_t piece_at = out.pixel_components.size() + cell.locals.size() + 2 * cell.events.size();
    for (const std::uint32_t local : cell.locals) {
        if (local == kDenseInlinePiece) {
            out.pixel_components.push_back(kDenseInlinePiece | static_cast<std::uint32_t>(piece_at));
            piece_at += kDenseInlineWords;
        } else {
            out.pixel_components.push_back(local);
        }
    }
    for (const auto& [height, change] : cell.events) {
        out.pixel_components.push_back(bits_of(height));
        out.pixel_components.push_back(static_cast<std::uint32_t>(change));
    }
    out.pixel_components.insert(out.pixel_components.end(), cell.pieces.begin(), cell.pieces.end());
    out.slots += span_count;
    return {};
}

// The dense pixels' own lists (see the raster shader's dense entry), each
// appended to the component lists and its record pointed at it: the local
// records (those reaching within a margin of the pixel's columns) of its
// row band, the merged heights inside the row where the records wholly
// left of the pixel start (+winding) or stop (-winding) being crossed, and
// the state at the row's top edge from the same records. Left or not is
// decided by a record's bounds, so the state never depends on how the
// shader rounds a boundary's x.
// A dense pixel is rastered by one invocation per span of its row (more for
// more local records), each writing its area to a partial slot that a last
// dispatch sums, so that no invocation runs longer than a device allows: a
// record per span, `reserved` its slot.
Result<void> append_dense_payloads(const CoverageGeometry& geometry, RowBand band,
                                   std::vector<PixelDispatchRecord>& dense_records,
                                   std::vector<std::uint32_t>& pixel_components, std::uint32_t& partial_slots) {
    const std::uint64_t width = geometry.width;
    const std::uint64_t pixels = width * band.rows;
    const std::uint64_t rows = band.rows;
    auto bucketed = dense_row_records(geometry, band, dense_records);
    if (!bucketed) return unexpected(std::move(bucketed).error());
    std::vector<std::vector<std::uint32_t>>& row_records = *bucketed;
    std::vector<std::uint32_t> locals;
    std::vector<std::pair<float, std::int32_t>> events;
    DenseCell cell;
    std::vector<PixelDispatchRecord> spans;
    std::uint64_t slots = 0;
    std::uint64_t running_list = std::numeric_limits<std::uint64_t>::max();
    std::size_t running_cursor = 0;
    std::int32_t running_state = 0;
    std::map<float, std::int32_t> running_heights;
    for (PixelDispatchRecord& record : dense_records) {
        const std::uint64_t layer = record.pixel_offset / pixels;
        const std::uint64_t within = record.pixel_offset % pixels;
        const std::uint64_t local_row = within / width;
        const std::uint32_t x = static_cast<std::uint32_t>(within % width);
        const std::uint32_t y = band.first_row + static_cast<std::uint32_t>(local_row);
        const double px0 = x, px1 = x + 1.0, margin = 0.05 + 1e-5 * px1;
        const float top = static_cast<float>(y), bottom = static_cast<float>(y + 1);
        // The records wholly left of the pixel grow along the row: the dense
        // pixels of a row come in ascending x, so each record joins the
        // row's merged heights once.
        const std::uint64_t list = layer * rows + local_row;
        std::vector<std::uint32_t>& row = row_records[list];
        if (list != running_list) {
            running_list = list;
            running_cursor = 0;
            running_state = 0;
            running_heights.clear();
            std::stable_sort(row.begin(), row.end(), [&](std::uint32_t a, std::uint32_t b) {
                return geometry.primitives[a].bounds[2] < geometry.primitives[b].bounds[2];
            });
        }
        for (; running_cursor < row.size() &&
               static_cast<double>(geometry.primitives[row[running_cursor]].bounds[2]) < px0 - margin;
             ++running_cursor) {
            const PrimitiveRecord& p = geometry.primitives[row[running_cursor]];
            events.clear();
            add_left(top, bottom, p.bounds[1], p.bounds[3], p.winding(), running_state, events);
            for (const auto& [height, change] : events) {
                const auto [at, added] = running_heights.try_emplace(height, change);
                if (!added && (at->second += change) == 0) running_heights.erase(at);
            }
        }
        const std::int32_t pixel_state = running_state;
        events.assign(running_heights.begin(), running_heights.end());
        locals.clear();
        for (std::size_t i = running_cursor; i < row.size(); ++i)
            if (!(static_cast<double>(geometry.primitives[row[i]].bounds[0]) > px1 + margin)) locals.push_back(row[i]);
        std::sort(locals.begin(), locals.end());
        if (locals.size() > kDenseLocalCapacity) {
            const std::uint64_t in_frame = (layer * geometry.height + y) * width + x;
            return unexpected(Error::budget("{\"status\":\"vector_coverage_active_list_overflow\",\"pixel_offset\":" +
                                            std::to_string(in_frame) + ",\"required\":" + std::to_string(locals.size()) +
                                            ",\"capacity\":" + std::to_string(kDenseLocalCapacity) + "}"));
        }
        // Columns of the pixel (a power of two): nearly vertical edges, which
        // no span thins, are shared out among them. Each column (cell) has
        // its own local pieces, so a long or slanted edge reaches each cell's
        // spans only where it runs. The state at the cell's top edge left of
        // it comes from the same heights as its crossings, so every part is
        // counted once, in the state or as a crossing.
        std::uint32_t columns = 1;
        while (columns < kDenseColumns && columns * kDenseColumnRecords < locals.size()) columns *= 2;
        const DensePixel pixel{record, top, bottom, locals, events, pixel_state, slots};
        std::vector<std::size_t> total_at;
        for (std::uint32_t c = 0; c < columns; ++c) {
            cell.xa = static_cast<float>(x) + static_cast<float>(c) / static_cast<float>(columns);
            cell.xb = c + 1 == columns ? static_cast<float>(x + 1)
                                       : static_cast<float>(x) + static_cast<float>(c + 1) / static_cast<float>(columns);
            cut_cell_pieces(geometry, pixel, cell);
            cut_cell_spans(geometry, pixel, cell);
            QV_TRY(append_cell_lists(pixel, cell, {spans, pixel_components, slots, total_at}));
        }
        for (const std::size_t at : total_at) pixel_components[at] = static_cast<std::uint32_t>(slots - pixel.first_slot);
    }
    dense_records = std::move(spans);
    partial_slots = static_cast<std::uint32_t>(slots);
    return {};
}

}  // namespace

Result<std::vector<std::int32_t>> build_pixel_baselines(const CoverageGeometry& geometry, RowBand band) {
    if (std::uint64_t{band.first_row} + band.rows > geometry.height) return band_outside_frame();
    const std::uint64_t width = geometry.width;
    const std::uint64_t height = band.rows;
    const std::uint32_t band_end = band.first_row + band.rows;
    const auto layer_pixels = checked_mul(checked_mul(width, height).value_or(UINT64_MAX), geometry.layers.size());
    if (!layer_pixels || *layer_pixels > kCoverageTableBudget / sizeof(std::int32_t))
        return tables_over_budget("pixel baselines", layer_pixels ? *layer_pixels * sizeof(std::int32_t) : UINT64_MAX);
    const std::uint64_t lists = height * geometry.layers.size();
    // The crossings of every (layer, row) in one array, list by list.
    std::vector<std::uint64_t> offsets(lists + 1, 0);
    const std::uint64_t list_bytes = offsets.size() * sizeof(std::uint64_t);
    const std::uint64_t crossing_limit =
        list_bytes >= kCoverageTableBudget ? 0 : (kCoverageTableBudget - list_bytes) / sizeof(Crossing);
    std::uint64_t crossings = 0;
    for (const PrimitiveRecord& record : geometry.primitives) {
        if (record.layer() >= geometry.layers.size()) continue;
        const auto [first, end] = record_rows(record, geometry.height);
        for (std::uint32_t r = std::max(first, band.first_row); r < std::min(end, band_end); ++r) {
            if (!crossing_x(record, static_cast<float>(r) + 0.5f)) continue;
            ++offsets[std::uint64_t{record.layer()} * height + (r - band.first_row) + 1];
            if (++crossings > crossing_limit)
                return tables_over_budget("row crossings", list_bytes + crossings * sizeof(Crossing));
        }
    }
    for (std::uint64_t i = 0; i < lists; ++i) offsets[i + 1] += offsets[i];
    std::vector<Crossing> sorted(crossings);
    std::vector<std::uint64_t> cursor(offsets.begin(), offsets.end() - 1);
    for (const PrimitiveRecord& record : geometry.primitives) {
        if (record.layer() >= geometry.layers.size()) continue;
        const auto [first, end] = record_rows(record, geometry.height);
        for (std::uint32_t r = std::max(first, band.first_row); r < std::min(end, band_end); ++r) {
            const auto x = crossing_x(record, static_cast<float>(r) + 0.5f);
            if (!x) continue;
            sorted[cursor[std::uint64_t{record.layer()} * height + (r - band.first_row)]++] = {*x, record.winding(),
                                                                                                record.stable_id()};
        }
    }
    std::vector<std::int32_t> baselines(*layer_pixels, 0);
    for (std::uint64_t layer = 0; layer < geometry.layers.size(); ++layer) {
        const bool even_odd = geometry.layers[layer].fill_rule == kFillEvenOdd;
        for (std::uint64_t row = 0; row < height; ++row) {
            const std::uint64_t list = layer * height + row;
            const auto begin = sorted.begin() + static_cast<std::ptrdiff_t>(offsets[list]);
            const auto end = sorted.begin() + static_cast<std::ptrdiff_t>(offsets[list + 1]);
            std::stable_sort(begin, end, crossing_before);
            std::int32_t state = 0;
            auto next = begin;
            std::int32_t* out = baselines.data() + list * width;
            for (std::uint64_t x = 0; x < width; ++x) {
                // Only crossings strictly left of the pixel's left edge.
                for (; next != end && next->x < static_cast<double>(x); ++next) state += even_odd ? 1 : next->winding;
                out[x] = state;
            }
        }
    }
    return baselines;
}

std::vector<std::array<std::uint32_t, 4>> build_layer_rules(const CoverageGeometry& geometry) {
    std::vector<std::array<std::uint32_t, 4>> rules;
    rules.reserve(geometry.layers.size());
    for (const auto& layer : geometry.layers) rules.push_back({layer.fill_rule, 0, 0, 0});
    return rules;
}

Result<PixelDispatchLists> build_pixel_dispatch_lists(const CoverageGeometry& geometry, RowBand band) {
    if (std::uint64_t{band.first_row} + band.rows > geometry.height) return band_outside_frame();
    const std::uint32_t width = geometry.width;
    const std::uint32_t height = geometry.height;
    const std::uint64_t pixels = std::uint64_t{width} * band.rows;
    // A component's pixels within the band.
    const auto band_rect = [&](const CoverageBox& bin) {
        PixelRect rect = component_rect(bin, width, height);
        rect.y0 = std::max(rect.y0, band.first_row);
        rect.y1 = std::min(rect.y1, band.first_row + band.rows);
        return rect;
    };
    const auto layer_pixels = checked_mul(pixels, geometry.layers.size());
    if (!layer_pixels) return raster_budget("active-mask overflow");
    // Per layer pixel: the active and long-loop flags, the component,
    // record and loop counters and the ordinal; per pixel the touched flag.
    constexpr std::uint64_t kLayerPixelBytes = 1 + 1 + 4 + 4 + 4 + 4;
    const auto scratch = checked_mul(*layer_pixels, kLayerPixelBytes);
    if (!scratch || *scratch + pixels > kCoverageTableBudget)
        return tables_over_budget("dispatch tables", scratch ? *scratch + pixels : UINT64_MAX);

    PixelDispatchLists lists;
    const auto& records = geometry.primitives;
    auto components = group_components(records);
    if (!components.ok()) return unexpected(std::move(components).error());
    lists.components = std::move(components).value();

    // What the raster keeps of a component at a pixel: the records that
    // overlap the pixel's row band with a winding (the shader's own test),
    // counted per row of the component's box. A ring of any length fits
    // while each band holds few of its edges.
    std::vector<std::uint64_t> band_offsets(lists.components.size() + 1, 0);
    for (std::size_t c = 0; c < lists.components.size(); ++c) {
        const PixelRect rect = band_rect(records[lists.components[c][0]].bin_bounds);
        band_offsets[c + 1] = band_offsets[c] + (rect.empty() ? 0 : rect.y1 - rect.y0);
    }
    if (band_offsets.back() * sizeof(std::uint32_t) > kCoverageTableBudget)
        return tables_over_budget("row-band counts", band_offsets.back() * sizeof(std::uint32_t));
    std::vector<std::uint32_t> band_counts(band_offsets.back(), 0);
    for (std::size_t c = 0; c < lists.components.size(); ++c) {
        const auto& component = lists.components[c];
        const PixelRect rect = band_rect(records[component[0]].bin_bounds);
        if (rect.empty()) continue;
        for (std::uint32_t i = component[0]; i < component[0] + component[1]; ++i) {
            if (records[i].winding() == 0) continue;
            const auto [first, end] = record_rows(records[i], height);
            for (std::uint32_t y = std::max(first, rect.y0); y < std::min(end, rect.y1); ++y)
                ++band_counts[band_offsets[c] + (y - rect.y0)];
        }
    }

    std::vector<std::uint8_t> active(*layer_pixels, 0);
    std::vector<std::uint8_t> touched(pixels, 0);
    std::vector<std::uint32_t> component_counts(*layer_pixels, 0);
    std::vector<std::uint32_t> record_counts(*layer_pixels, 0);
    // The general entry reads every record of a pixel's components: a pixel
    // whose components hold more than kGeneralRecordLoop records goes to the
    // dense entry, whose lists the host makes, however few reach its row.
    std::vector<std::uint8_t> long_loop(*layer_pixels, 0);
    std::vector<std::uint32_t> loop_records(*layer_pixels, 0);
    const auto layer_pixel = [&](std::uint32_t layer, std::uint32_t x, std::uint32_t y) {
        return std::uint64_t{layer} * pixels + std::uint64_t{y - band.first_row} * width + x;
    };
    for (std::size_t c = 0; c < lists.components.size(); ++c) {
        const auto& component = lists.components[c];
        const PixelRect rect = band_rect(records[component[0]].bin_bounds);
        if (rect.empty() || component[2] >= geometry.layers.size()) continue;
        for (std::uint32_t y = rect.y0; y < rect.y1; ++y) {
            const std::uint32_t kept = band_counts[band_offsets[c] + (y - rect.y0)];
            for (std::uint32_t x = rect.x0; x < rect.x1; ++x) {
                const std::uint64_t at = layer_pixel(component[2], x, y);
                active[at] = 1;
                touched[std::uint64_t{y - band.first_row} * width + x] = 1;
                if (component_counts[at] == std::numeric_limits<std::uint32_t>::max())
                    return raster_budget("component-list overflow");
                ++component_counts[at];
                std::uint32_t sum = 0;
                if (__builtin_add_overflow(record_counts[at], kept, &sum))
                    return raster_budget("active-list overflow");
                record_counts[at] = sum;
                if (component[1] > kGeneralRecordLoop - loop_records[at]) long_loop[at] = 1;
                else loop_records[at] += component[1];
                if (sum > kDenseRecordCapacity) {
                    const std::uint64_t in_frame =
                        (std::uint64_t{component[2]} * height + y) * width + x;  // the frame's offset, not the band's
                    return unexpected(Error::budget(active_list_overflow(in_frame, sum)));
                }
            }
        }
    }
    band_counts = {};

    // Active layer pixels in ascending order, each with its ordinal.
    std::vector<std::uint32_t> ordinal(*layer_pixels, kNoOrdinal);
    std::vector<PixelDispatchRecord> dispatch;
    std::vector<std::uint8_t> dense;  // per dispatch record
    std::uint64_t run_offset = 0;
    for (std::uint64_t at = 0; at < *layer_pixels; ++at) {
        if (!active[at]) continue;
        if (dispatch.size() >= kNoOrdinal) return raster_budget("dispatch index exceeds u32");
        if (at > std::numeric_limits<std::uint32_t>::max()) return raster_budget("active-pixel index exceeds u32");
        if (run_offset > std::numeric_limits<std::uint32_t>::max()) return raster_budget("component offset exceeds u32");
        ordinal[at] = static_cast<std::uint32_t>(dispatch.size());
        dispatch.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(run_offset), component_counts[at], 0});
        dense.push_back(record_counts[at] > kActiveListCapacity || long_loop[at] ? 1 : 0);
        run_offset += component_counts[at];
    }
    active = {};
    component_counts = {};
    record_counts = {};
    long_loop = {};
    loop_records = {};

    // The component lists and their cursors, held to the same budget before
    // they are made: a few long strokes can touch many pixels each.
    const std::uint64_t list_bytes = run_offset * sizeof(std::uint32_t) + dispatch.size() * sizeof(std::uint64_t);
    if (list_bytes > kCoverageTableBudget) return tables_over_budget("pixel component lists", list_bytes);
    lists.pixel_components.assign(run_offset, 0);
    std::vector<std::uint64_t> cursor(dispatch.size());
    for (std::size_t i = 0; i < dispatch.size(); ++i) cursor[i] = dispatch[i].component_offset;
    for (std::size_t c = 0; c < lists.components.size(); ++c) {
        if (c > std::numeric_limits<std::uint32_t>::max()) return raster_budget("component index exceeds u32");
        const auto& component = lists.components[c];
        const PixelRect rect = band_rect(records[component[0]].bin_bounds);
        if (rect.empty() || component[2] >= geometry.layers.size()) continue;
        for (std::uint32_t y = rect.y0; y < rect.y1; ++y) {
            for (std::uint32_t x = rect.x0; x < rect.x1; ++x) {
                const std::uint32_t index = ordinal[layer_pixel(component[2], x, y)];
                if (index == kNoOrdinal)
                    return unexpected(Error::render("vector_coverage_raster_internal: missing active dispatch"));
                if (cursor[index] == std::numeric_limits<std::uint32_t>::max())
                    return raster_budget("component cursor overflow");
                lists.pixel_components[cursor[index]++] = static_cast<std::uint32_t>(c);
            }
        }
    }

    std::vector<PixelDispatchRecord> general, dense_records;
    for (std::size_t i = 0; i < dispatch.size(); ++i) {
        const PixelDispatchRecord& record = dispatch[i];
        const bool simple =
            record.component_count == 1 && lists.components[lists.pixel_components[record.component_offset]][3] == 1;
        (dense[i] ? dense_records : simple ? lists.pixel_dispatch : general).push_back(record);
    }
    if (lists.pixel_dispatch.size() > std::numeric_limits<std::uint32_t>::max())
        return raster_budget("simple dispatch count exceeds u32");
    lists.simple_dispatch_count = static_cast<std::uint32_t>(lists.pixel_dispatch.size());
    if (!dense_records.empty()) {
        auto payloads =
            append_dense_payloads(geometry, band, dense_records, lists.pixel_components, lists.dense_partial_count);
        if (!payloads.ok()) return unexpected(std::move(payloads).error());
    }
    if (dense_records.size() > std::numeric_limits<std::uint32_t>::max() - lists.pixel_dispatch.size() - general.size())
        return raster_budget("dense dispatch count exceeds u32");
    lists.dense_dispatch_count = static_cast<std::uint32_t>(dense_records.size());
    lists.pixel_dispatch.insert(lists.pixel_dispatch.end(), general.begin(), general.end());
    lists.pixel_dispatch.insert(lists.pixel_dispatch.end(), dense_records.begin(), dense_records.end());

    for (std::uint64_t p = 0; p < pixels; ++p) {
        if (!touched[p]) continue;
        if (p > std::numeric_limits<std::uint32_t>::max()) return raster_budget("resolve-pixel index exceeds u32");
        lists.resolve_pixels.push_back(static_cast<std::uint32_t>(p));
    }
    return lists;
}

Result<std::vector<RowBand>> plan_row_bands(const CoverageGeometry& geometry, std::uint64_t bin_bytes,
                                            std::uint64_t tiles) {
    const std::uint64_t width = geometry.width;
    const std::uint64_t height = geometry.height;
    const std::uint64_t layers = geometry.layers.size();
    // The image the caller gets: resolved floats, 8-bit colour and every
    // layer's coverage, for the whole frame.
    const auto frame_bytes = checked_mul(checked_mul(width, height).value_or(UINT64_MAX), 20 + 4 * layers);
    if (!frame_bytes || *frame_bytes > kCoverageTableBudget)
        return raster_budget("a " + std::to_string(width) + " x " + std::to_string(height) + " frame of " +
                             std::to_string(layers) + " layer(s) needs " +
                             (frame_bytes ? std::to_string(*frame_bytes) : std::string("more than 2^64")) +
                             " bytes of image and coverage, over the budget of " + std::to_string(kCoverageTableBudget));
    auto components = group_components(geometry.primitives);
    if (!components.ok()) return unexpected(std::move(components).error());
    // Per row: how many (component, pixel) pairs the row's pixels list, as
    // differences along the rows.
    std::vector<std::int64_t> change(height + 1, 0);
    std::vector<std::int64_t> dense_change(height + 1, 0);
    for (const auto& component : *components) {
        if (component[2] >= layers) continue;
        const PixelRect rect = component_rect(geometry.primitives[component[0]].bin_bounds, geometry.width, geometry.height);
        if (rect.empty()) continue;
        change[rect.y0] += rect.x1 - rect.x0;
        change[rect.y1] -= rect.x1 - rect.x0;
        // A component of more records than a general invocation reads makes
        // its pixels dense: at least a cell's header and span heights each,
        // a dispatch record and a partial slot.
        if (component[1] > kGeneralRecordLoop) {
            dense_change[rect.y0] += rect.x1 - rect.x0;
            dense_change[rect.y1] -= rect.x1 - rect.x0;
        }
    }
    // Bytes a band takes whatever its rows: the bins, tile counters, layer
    // tables, the component list, parameters and error words (the empty
    // lists' one element each included).
    const std::uint64_t component_bytes = components->size() * 16;
    const std::uint64_t fixed = bin_bytes + tiles * 4 + layers * 32 + component_bytes + 16 + 4 + 4 + 4 + 96 + 32 + 16;
    if (fixed > kCoverageTableBudget || component_bytes > kCoverageWholeBindingBytes)
        return raster_budget("the bins and component list need " + std::to_string(fixed) +
                             " bytes, over the budget of " + std::to_string(kCoverageTableBudget));
    // A row: baselines, coverage and its readback a layer pixel; the resolve
    // list, resolved colour and its readback a pixel; a dispatch record and
    // a component index a listed pair.
    const std::uint64_t row_pixels_bytes = width * (12 * layers + 36);
    std::vector<RowBand> bands;
    std::uint64_t total = fixed, pairs = 0;
    std::int64_t row_pairs = 0, row_dense = 0;
    constexpr std::uint64_t kDenseLeastWords = kDenseHeaderWords + 2;
    RowBand band{0, 0};
    for (std::uint32_t y = 0; y < height; ++y) {
        row_pairs += change[y];
        row_dense += dense_change[y];
        const auto dense = static_cast<std::uint64_t>(row_dense);
        // A dense pixel's words ride in the component list with the pairs.
        const auto count = static_cast<std::uint64_t>(row_pairs) + kDenseLeastWords * dense;
        const std::uint64_t row_bytes = row_pixels_bytes + 20 * count + (16 + 4) * dense;
        const auto fits = [&](std::uint64_t rows, std::uint64_t band_pairs, std::uint64_t bytes) {
            return bytes <= kCoverageTableBudget && rows * width * layers * 4 <= kCoverageWholeBindingBytes &&
                   rows * width * 4 <= kCoverageWholeBindingBytes && band_pairs * 4 <= kCoverageWholeBindingBytes;
        };
        if (band.rows > 0 && !fits(band.rows + 1, pairs + count, total + row_bytes)) {
            bands.push_back(band);
            band = {y, 0};
            total = fixed;
            pairs = 0;
        }
        if (!fits(1, count, fixed + row_bytes))
            return raster_budget("row " + std::to_string(y) + " needs " + std::to_string(fixed + row_bytes) +
                                 " bytes with the bins, over the budget of " + std::to_string(kCoverageTableBudget));
        ++band.rows;
        total += row_bytes;
        pairs += count;
    }
    if (band.rows > 0 || bands.empty()) bands.push_back(band);
    return bands;
}

}  // namespace qv::vector::coverage
