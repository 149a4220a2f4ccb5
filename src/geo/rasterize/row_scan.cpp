#include "geo/rasterize/row_scan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/rasterize/cell_tests.hpp"
#include "geo/rasterize/point_in_polygon.hpp"

namespace qv::geo::rasterize {

namespace {

// A row's runs and crossings are a handful: std::sort's insertion step moves
// them with a library call each, where a plain shifting loop does not. The
// callers need only the order of `key`; equal keys may come in any order.
template <class T, class Key>
void sort_small(std::vector<T>& items, Key key) {
    if (items.size() > 16) {
        std::sort(items.begin(), items.end(), [&](const T& u, const T& v) { return key(u) < key(v); });
        return;
    }
    for (std::size_t i = 1; i < items.size(); ++i) {
        const T item = items[i];
        std::size_t j = i;
        for (; j > 0 && key(item) < key(items[j - 1]); --j) items[j] = items[j - 1];
        items[j] = item;
    }
}

// Two indices as one word, the first in the high half: such words sort by
// the first, then the second. Written and read as one word, they are never
// stored in halves and loaded whole, which stalls the load.
std::uint64_t pack(std::uint32_t first, std::uint32_t second) noexcept {
    return (std::uint64_t{first} << 32) | second;
}
std::uint32_t first_of(std::uint64_t key) noexcept { return static_cast<std::uint32_t>(key >> 32); }
std::uint32_t second_of(std::uint64_t key) noexcept { return static_cast<std::uint32_t>(key); }

// Appends the run [from, to), made in the vector's own storage: a run made
// on the stack in two halves and copied in as one word would be loaded
// whole before its stores could reach it, which stalls the load.
void append_run(std::vector<RowScan::Run>& runs, std::uint32_t from, std::uint32_t to) {
    RowScan::Run& run = runs.emplace_back();
    run.from = from;
    run.to = to;
}

}  // namespace

void RowScan::begin_row(std::vector<std::uint8_t>& hits) {
    if (touched_first_ < touched_end_) {
        std::fill(hits.begin() + touched_first_, hits.begin() + touched_end_, std::uint8_t{0});
    }
    touched_first_ = std::numeric_limits<std::uint32_t>::max();
    touched_end_ = 0;
}

void RowScan::touch(std::uint32_t first, std::uint32_t end) noexcept {
    if (first >= end) return;
    touched_first_ = std::min(touched_first_, first);
    touched_end_ = std::max(touched_end_, end);
}

void RowScan::scan(const EnginePolygon& polygon, const std::vector<PixelRing>& pixel_rings,
                   const std::vector<CandidateEdge>& edges, const gis::AffineTransform& transform, std::uint32_t width,
                   std::uint32_t row, bool all_touched, std::vector<std::uint8_t>& hits, std::size_t part) {
    if (edges.empty()) return;
    const double r = static_cast<double>(row);
    if (!points_ || !points_->made_from(transform)) points_.emplace(transform);
    const RowPoints& points = *points_;
    near_columns(edges, width);
    const bool centres_known = inside_runs(polygon, edges, points, r + 0.5, 0.5, width, centre_);
    bool corners_known = true;
    const std::vector<Run>* bottom = nullptr;
    if (all_touched) bottom = &corner_runs(polygon, edges, points, width, row, part, corners_known);
    const auto test = [&](std::uint32_t col) {
        if (hits[col]) return;
        if (candidate_cell_matches(polygon, pixel_rings, edges, transform, static_cast<double>(col), r, all_touched)) {
            hits[col] = 1;
        }
    };
    if (!centres_known || !corners_known) {
        touch(0, width);
        for (std::uint32_t col = 0; col < width; ++col) test(col);
        return;
    }
    // The cells the counts alone burn: the runs of centres inside, and under
    // all_touched the cells of a corner inside.
    cells_.clear();
    if (all_touched) corner_cells(width, *bottom);
    // Those cells outside the columns the tolerances reach; the columns they
    // reach are decided by the cell tests. Without holes a point the counts
    // put inside is inside whatever the tolerances add (being on the
    // exterior only adds points), so there the counts' cells burn in the
    // near columns too and only the others are tested.
    const bool counts_only_add = polygon.size() == 1;
    for (const std::vector<Run>* counted : {&centre_, &cells_}) {
        for (const Run& run : *counted) burn_counted(run, counts_only_add, hits);
    }
    if (counts_only_add) {
        // A near cell the counts left unburnt has no test point they put
        // inside: only the reaching edges' tolerance tests can burn it.
        const CellRow cell_row = points.cell_row(r);
        const EngineRing& ring = polygon.front();
        const PixelRing& pixels = pixel_rings.front();
        for (const Run& run : near_) {
            touch(run.from, run.to);
            for (std::uint32_t col = run.from; col < run.to; ++col) {
                if (hits[col]) continue;
                if (uncounted_cell_matches(ring, pixels, edges, points, cell_row, static_cast<double>(col), r,
                                           all_touched)) {
                    hits[col] = 1;
                }
            }
        }
        return;
    }
    for (const Run& run : near_) {
        touch(run.from, run.to);
        for (std::uint32_t col = run.from; col < run.to; ++col) test(col);
    }
}

bool RowScan::scan_runs(const EnginePolygon& polygon, const std::vector<CandidateEdge>& edges,
                        const gis::AffineTransform& transform, std::uint32_t width, std::uint32_t row,
                        bool all_touched) {
    centre_.clear();
    row_runs_ = &centre_;
    if (edges.empty()) return true;
    if (!points_ || !points_->made_from(transform)) points_.emplace(transform);
    const RowPoints& points = *points_;
    near_columns(edges, width);
    if (!inside_runs(polygon, edges, points, static_cast<double>(row) + 0.5, 0.5, width, centre_)) return false;
    if (all_touched) {
        bool corners_known = false;
        const std::vector<Run>& bottom = corner_runs(polygon, edges, points, width, row, 0, corners_known);
        if (!corners_known) return false;
        cells_.clear();
        corner_cells(width, bottom);
        // The union of the centres' and the corners' cells, as sorted runs
        // none of which meets the next.
        keys_.clear();
        for (const std::vector<Run>* counted : {&centre_, &cells_}) {
            for (const Run& run : *counted) keys_.push_back(pack(run.from, run.to));
        }
        sort_small(keys_, [](std::uint64_t key) { return key; });
        merged_.clear();
        for (const std::uint64_t key : keys_) {
            if (!merged_.empty() && first_of(key) <= merged_.back().to) {
                merged_.back().to = std::max(merged_.back().to, second_of(key));
            } else {
                append_run(merged_, first_of(key), second_of(key));
            }
        }
        row_runs_ = &merged_;
    }
    // The runs are disjoint and never adjacent (the events of one position
    // are taken together, and the union joins runs that meet), so a near
    // run inside them lies in one.
    const std::vector<Run>& runs = *row_runs_;
    auto run = runs.begin();
    for (const Run& near : near_) {
        while (run != runs.end() && run->to <= near.from) ++run;
        if (run == runs.end() || run->from > near.from || run->to < near.to) return false;
    }
    return true;
}

const std::vector<RowScan::Run>& RowScan::corner_runs(const EnginePolygon& polygon,
                                                      const std::vector<CandidateEdge>& edges,
                                                      const RowPoints& points, std::uint32_t width, std::uint32_t row,
                                                      std::size_t part, bool& known) {
    const double r = static_cast<double>(row);
    if (bottoms_.size() <= part) bottoms_.resize(part + 1);
    BottomCorners& above = bottoms_[part];
    bool top_known = false;
    if (feature_ != 0 && above.feature == feature_ && row > 0 && above.row == row - 1) {
        top_known = above.known;
        top_.swap(above.runs);
    } else {
        top_known = inside_runs(polygon, edges, points, r, 0.0, width + 1, top_);
    }
    const bool bottom_known = inside_runs(polygon, edges, points, r + 1.0, 0.0, width + 1, above.runs);
    known = top_known && bottom_known;
    above.feature = feature_;
    above.row = row;
    above.known = bottom_known;
    return above.runs;
}

void RowScan::corner_cells(std::uint32_t width, const std::vector<Run>& bottom) {
    // Corner j is the left corner of cell j and the right one of cell j - 1.
    for (const std::vector<Run>* corners : {static_cast<const std::vector<Run>*>(&top_), &bottom}) {
        for (const Run& run : *corners) {
            const std::uint32_t from = run.from == 0 ? 0 : run.from - 1;
            const std::uint32_t to = std::min(run.to, width);
            if (from < to) append_run(cells_, from, to);
        }
    }
}

void RowScan::burn_counted(const Run& run, bool counts_only_add, std::vector<std::uint8_t>& hits) {
    touch(run.from, run.to);
    if (counts_only_add) {
        std::fill(hits.begin() + run.from, hits.begin() + run.to, std::uint8_t{1});
        return;
    }
    std::uint32_t col = run.from;
    auto near = std::partition_point(near_.begin(), near_.end(), [col](const Run& n) { return n.to <= col; });
    while (col < run.to) {
        if (near != near_.end() && near->from <= col) {
            col = near->to;
            ++near;
            continue;
        }
        const std::uint32_t stop = near != near_.end() ? std::min(run.to, near->from) : run.to;
        std::fill(hits.begin() + col, hits.begin() + stop, std::uint8_t{1});
        col = stop;
    }
}

void RowScan::scan_in_chunks(const EnginePolygon& polygon, const std::vector<PixelRing>& pixel_rings,
                             const std::vector<CandidateEdge>& edges, const gis::AffineTransform& transform,
                             std::uint32_t width, std::uint32_t row, bool all_touched,
                             std::vector<std::uint8_t>& hits) {
    if (edges.empty()) return;
    touch(0, width);
    const double r = static_cast<double>(row);
    for (std::uint32_t first = 0; first < width; first += kChunk) {
        const std::uint32_t end = std::min(width, first + kChunk);
        // The y range of every test point of the run, as the cell tests
        // compute them.
        double low = std::numeric_limits<double>::infinity(), high = -low;
        const auto take = [&](double col, double row_position) {
            const double y = transform.apply(col, row_position).y;
            low = std::min(low, y);
            high = std::max(high, y);
            return std::isfinite(y);
        };
        bool finite = true;
        for (std::uint32_t col = first; col < end; ++col) finite = take(col + 0.5, r + 0.5) && finite;
        if (all_touched) {
            for (std::uint32_t j = first; j <= end; ++j) finite = take(j, r) && take(j, r + 1.0) && finite;
        }
        const std::vector<CandidateEdge>* run_edges = &edges;
        if (finite) {
            chunk_edges_.clear();
            for (const auto& edge : edges) {
                const EngineRing& ring = polygon[edge.ring];
                const double y1 = ring[edge.index].y, y2 = ring[edge.index + 1].y;
                const bool meets_y = std::min(y1, y2) <= high && std::max(y1, y2) >= low;
                const bool reaches = edge.first_col <= static_cast<double>(end - 1) && edge.last_col >= first;
                if (meets_y || reaches) chunk_edges_.push_back(edge);
            }
            run_edges = &chunk_edges_;
        }
        for (std::uint32_t col = first; col < end; ++col) {
            if (hits[col]) continue;
            if (candidate_cell_matches(polygon, pixel_rings, *run_edges, transform, static_cast<double>(col), r,
                                       all_touched)) {
                hits[col] = 1;
            }
        }
    }
}

void RowScan::near_columns(const std::vector<CandidateEdge>& edges, std::uint32_t width) {
    near_.clear();
    keys_.clear();
    const double last = static_cast<double>(width) - 1.0;
    for (const auto& edge : edges) {
        const double from = std::max(0.0, std::ceil(edge.first_col));
        const double to = std::min(last, std::floor(edge.last_col));
        if (std::isnan(from) || std::isnan(to)) {
            near_.assign(1, Run{0, width});
            return;
        }
        if (!(from <= to)) continue;
        keys_.push_back(pack(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to) + 1));
    }
    sort_small(keys_, [](std::uint64_t key) { return key; });
    for (const std::uint64_t key : keys_) {
        const Run run = {first_of(key), second_of(key)};
        if (!near_.empty() && run.from <= near_.back().to) {
            near_.back().to = std::max(near_.back().to, run.to);
        } else {
            near_.push_back(run);
        }
    }
}

bool RowScan::inside_runs(const EnginePolygon& polygon, const std::vector<CandidateEdge>& edges,
                          const RowPoints& points, double row_position, double offset, std::uint32_t count,
                          std::vector<Run>& runs) {
    runs.clear();
    if (count == 0) return true;
    // apply's x and y, the row's constants computed once; y is the same for
    // every point, the columns adding nothing to it.
    const double row_term = points.x_term(row_position);
    const double y = points.y(row_position);
    const auto x_at = [&](std::uint32_t j) { return points.x(static_cast<double>(j) + offset, row_term); };
    // x is a fused multiply-add of the column with the row's constant, so it
    // is monotonic and finite between finite ends.
    const double first_x = x_at(0), last_x = x_at(count - 1);
    if (!std::isfinite(first_x) || !std::isfinite(last_x) || !std::isfinite(y)) return false;
    const bool increasing = !(last_x < first_x);
    if (polygon.empty() || polygon.front().size() < 2) return true;
    // The guess of the column where x meets a crossing, settled by the exact
    // comparisons below whatever its rounding.
    const double per_x = 1.0 / points.step();

    // Each crossing toggles its ring's parity over a run [from, to): the
    // points whose x is left of it (a prefix of an increasing row, a suffix
    // of a decreasing one).
    keys_.clear();
    for (const auto& edge : edges) {
        const EngineRing& ring = polygon[edge.ring];
        if (edge.ring > 0 && ring.size() < 2) continue;
        const EnginePoint a = ring[edge.index], b = ring[edge.index + 1];
        if (!edge_straddles(a, b, y)) continue;
        const double crossing = ray_crossing_x(a, b, y);
        // The first point not on the crossing's near side (the points on it
        // are a prefix of the row). Solving x = crossing for the column
        // lands on it or beside it; the exact comparisons then settle it, so
        // the answer is the bisection's, which stands in where the row's
        // step gives no estimate.
        const auto near_side = [&](std::uint32_t j) { return (x_at(j) < crossing) == increasing; };
        std::uint32_t low = 0;
        const double estimate = (crossing - row_term) * per_x - offset;
        if (std::isfinite(estimate)) {
            // The ceiling of the estimate within [0, count]: the truncation
            // of a non-negative value, one up if that fell short.
            const double bounded = std::clamp(estimate, 0.0, static_cast<double>(count));
            low = static_cast<std::uint32_t>(bounded);
            if (static_cast<double>(low) < bounded) ++low;
            while (low < count && near_side(low)) ++low;
            while (low > 0 && !near_side(low - 1)) --low;
        } else {
            std::uint32_t high = count;
            while (low < high) {
                const std::uint32_t mid = low + (high - low) / 2;
                if (near_side(mid)) {
                    low = mid + 1;
                } else {
                    high = mid;
                }
            }
        }
        const std::uint32_t from = increasing ? 0 : low;
        const std::uint32_t to = increasing ? low : count;
        if (from >= to) continue;
        keys_.push_back(pack(from, edge.ring));
        keys_.push_back(pack(to, edge.ring));
    }
    // Ordered by position; a position's events are taken together, in any
    // order.
    sort_small(keys_, [](std::uint64_t key) { return key; });
    if (polygon.size() == 1) {
        // One ring: the parity alone, toggled by each event.
        bool inside = false;
        std::uint32_t run_from = 0;
        for (std::size_t k = 0; k < keys_.size();) {
            const std::uint32_t at = first_of(keys_[k]);
            if (at >= count) break;
            bool toggled = false;
            for (; k < keys_.size() && first_of(keys_[k]) == at; ++k) toggled = !toggled;
            if (!toggled) continue;
            if (inside) {
                append_run(runs, run_from, at);
            } else {
                run_from = at;
            }
            inside = !inside;
        }
        if (inside) append_run(runs, run_from, count);
        return true;
    }
    odd_.assign(polygon.size(), 0);
    std::size_t odd_holes = 0;
    bool inside = false;
    std::uint32_t run_from = 0;
    for (std::size_t k = 0; k < keys_.size();) {
        const std::uint32_t at = first_of(keys_[k]);
        if (at >= count) break;
        for (; k < keys_.size() && first_of(keys_[k]) == at; ++k) {
            const std::uint32_t ring = second_of(keys_[k]);
            odd_[ring] ^= 1;
            if (ring > 0) odd_[ring] ? ++odd_holes : --odd_holes;
        }
        const bool now = odd_[0] && odd_holes == 0;
        if (now == inside) continue;
        if (now) {
            run_from = at;
        } else {
            append_run(runs, run_from, at);
        }
        inside = now;
    }
    if (inside) append_run(runs, run_from, count);
    return true;
}

}  // namespace qv::geo::rasterize
