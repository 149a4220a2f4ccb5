#include "geo/rasterize/burn_loop.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json.hpp>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/huge_pages.hpp"
#include "geo/gis/affine.hpp"
#include "geo/gis/raster_values.hpp"
#include "geo/rasterize/cell_tests.hpp"
#include "geo/rasterize/dtype_values.hpp"
#include "geo/rasterize/edge_index.hpp"
#include "geo/rasterize/engine_polygon.hpp"
#include "geo/rasterize/row_scan.hpp"

namespace qv::geo::rasterize {

namespace {

using nlohmann::json;

const json* member(const json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

Unexpected<gis::GisError> invalid_geometry(std::string message) {
    return gis::fail(gis::GisError::invalid_geometry(std::move(message)));
}

gis::GisResult<double> burn_value(const json& feature, std::size_t index, std::size_t feature_count,
                                  const RasterizeOptions& options) {
    if (options.burn_values) {
        const auto& values = *options.burn_values;
        if (values.size() == 1) return values.front();
        if (values.size() != feature_count) {
            const std::string counts =
                std::to_string(values.size()) + " must be 1 or match feature count " + std::to_string(feature_count);
            return gis::fail(gis::GisError::invalid_argument("invalid_argument: burn_values length " + counts));
        }
        return values[index];
    }
    if (!options.attribute) return options.value;
    const std::string& name = *options.attribute;
    const json* properties = member(feature, "properties");
    const json* number = nullptr;
    if (properties != nullptr && properties->is_object()) {
        const auto it = properties->find(name);
        if (it != properties->end()) number = &*it;
    }
    if (number == nullptr || !number->is_number()) {
        return gis::fail(gis::GisError::invalid_argument("invalid_argument: attribute " + foundation::util::debug_quote(name) +
                                                         " must exist and be numeric"));
    }
    const double value = number->get<double>();
    QV_TRY(validate_value_for_dtype(options.dtype, name, value));
    return value;
}

gis::GisResult<std::vector<EnginePolygon>> feature_polygons(const json& geometry) {
    if (!geometry.is_object()) return invalid_geometry("invalid_geometry: geometry must be an object");
    const json* type = member(geometry, "type");
    if (type == nullptr || !type->is_string()) {
        return invalid_geometry("invalid_geometry: geometry requires a type string");
    }
    const std::string& name = type->get_ref<const std::string&>();
    const json* coordinates = member(geometry, "coordinates");
    std::vector<EnginePolygon> polygons;
    if (name == "Polygon") {
        if (coordinates == nullptr) return invalid_geometry("invalid_geometry: Polygon requires coordinates");
        auto polygon = parse_polygon_coordinates(*coordinates);
        if (!polygon) return gis::fail(std::move(polygon).error());
        polygons.push_back(std::move(*polygon));
        return polygons;
    }
    if (name == "MultiPolygon") {
        if (coordinates == nullptr || !coordinates->is_array()) {
            return invalid_geometry("invalid_geometry: MultiPolygon coordinates must be an array");
        }
        if (coordinates->empty()) return invalid_geometry("empty_geometry: geometry is empty");
        for (const auto& part : *coordinates) {
            auto polygon = parse_polygon_coordinates(part);
            if (!polygon) return gis::fail(std::move(polygon).error());
            polygons.push_back(std::move(*polygon));
        }
        return polygons;
    }
    return invalid_geometry("unsupported_geometry_type: rasterize_vectors supports Polygon and MultiPolygon, got " +
                            name);
}

// The polygons' vertices in pixel space, kept for the vertex test; empty
// when the mapping does not exist.
using PixelVertices = std::vector<std::vector<PixelRing>>;

// False when some vertex has no finite pixel position (then no reach can be
// bounded in pixel space).
bool map_vertices(const std::vector<EnginePolygon>& polygons, const std::optional<gis::affine::InverseMapping>& inverse,
                  PixelVertices& vertices) {
    // Sized as the polygons are, the inner lists keeping their storage from
    // the feature before: a burn maps every feature's vertices.
    if (!inverse) {
        vertices.clear();
        return false;
    }
    vertices.resize(polygons.size());
    bool finite = true;
    for (std::size_t p = 0; p < polygons.size(); ++p) {
        const EnginePolygon& polygon = polygons[p];
        auto& polygon_vertices = vertices[p];
        polygon_vertices.resize(polygon.size());
        for (std::size_t r = 0; r < polygon.size(); ++r) {
            auto& ring_vertices = polygon_vertices[r];
            ring_vertices.clear();
            for (const auto& point : polygon[r]) {
                const gis::affine::PixelPoint pixel = inverse->apply(point.x, point.y);
                finite = finite && std::isfinite(pixel.col) && std::isfinite(pixel.row);
                ring_vertices.push_back(pixel);
            }
        }
    }
    return finite;
}

// Asks for the cache line at `address` ahead of a write to it. A
// tessellation's features lie anywhere on the grid: each of their rows
// starts on lines no recent write brought in, and a burn that only meets
// them at its stores waits on each row's, its stores queued behind them.
// A read's prefetch: the write's form is dropped where the target lacks its
// instruction, and a line read into this core's cache alone is written at
// no further wait.
inline void prefetch_for_write(const void* address) noexcept { __builtin_prefetch(address, 0, 3); }

// The cells a feature's vertices span, within the grid: every cell it burns
// lies in them or beside them.
struct PixelBox {
    std::uint32_t first_col = 0, end_col = 0, first_row = 0, end_row = 0;
};

PixelBox pixel_box(const PixelVertices& vertices, std::uint32_t width, std::uint32_t height) {
    double col_low = std::numeric_limits<double>::infinity(), col_high = -col_low;
    double row_low = col_low, row_high = col_high;
    for (const auto& polygon : vertices) {
        for (const auto& ring : polygon) {
            for (const auto& v : ring) {
                col_low = std::min(col_low, v.col), col_high = std::max(col_high, v.col);
                row_low = std::min(row_low, v.row), row_high = std::max(row_high, v.row);
            }
        }
    }
    const auto clamp_to = [](double value, std::uint32_t size) {
        return static_cast<std::uint32_t>(std::clamp(value, 0.0, static_cast<double>(size)));
    };
    if (!(col_low <= col_high) || !(row_low <= row_high)) return {};
    return {clamp_to(std::floor(col_low), width), clamp_to(std::ceil(col_high) + 1.0, width),
            clamp_to(std::floor(row_low), height), clamp_to(std::ceil(row_high) + 1.0, height)};
}

// Whether each cell has been burnt by any feature, one bit a cell: a grid of
// 16 M cells keeps its flags in 2 MB, in cache beside the values a
// tessellation writes, where a byte a cell would stream 16 MB more. The
// flags are only written during the burn and counted once at its end: a
// feature's rows lie anywhere on the grid, and a count kept as they burn
// waits on a load of each row's flags, mostly a miss.
class BurntFlags {
public:
    void assign(std::size_t cells) { words_.assign(cells / 64 + 1, 0); }
    void set(std::size_t k) noexcept { words_[k >> 6] |= std::uint64_t{1} << (k & 63); }
    // Sets the flags of cells [from, to).
    void set_range(std::size_t from, std::size_t to) noexcept {
        while (from < to) {
            const std::size_t low = from & 63;
            const std::size_t span = std::min<std::size_t>(64 - low, to - from);
            const std::uint64_t mask = (span == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << span) - 1) << low;
            words_[from >> 6] |= mask;
            from += span;
        }
    }
    // Asks for the words of cells [from, to) ahead of a set_range of them.
    void prefetch(std::size_t from, std::size_t to) const noexcept {
        if (from >= to) return;
        prefetch_for_write(words_.data() + (from >> 6));
        prefetch_for_write(words_.data() + ((to - 1) >> 6));
    }
    // The cells whose flag is set.
    std::uint64_t count() const noexcept {
        std::uint64_t set = 0;
        for (const std::uint64_t word : words_) set += static_cast<std::uint64_t>(std::popcount(word));
        return set;
    }

private:
    std::vector<std::uint64_t> words_;
};

// The first column of [from, end) whose flag is not `flag` (0 or 1), else
// end. The flags are whole bytes of 0 or 1: eight of them are compared as
// one word, so a run of a burnt span costs an eighth of its cells.
std::uint32_t run_end(const std::vector<std::uint8_t>& hits, std::uint32_t from, std::uint32_t end,
                      std::uint8_t flag) noexcept {
    const std::uint64_t same = flag ? 0x0101010101010101ull : 0;
    const std::uint8_t* bytes = hits.data();
    while (end - from >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + from, sizeof word);
        const std::uint64_t differ = word ^ same;
        if (differ != 0) {
            // The lowest differing byte is the first in memory on a
            // little-endian machine; elsewhere the bytes are walked.
            if constexpr (std::endian::native == std::endian::little) {
                return from + static_cast<std::uint32_t>(std::countr_zero(differ) / 8);
            }
            break;
        }
        from += 8;
    }
    while (from < end && bytes[from] == flag) ++from;
    return from;
}

// One feature's burn of the cells its test accepts, in row-major order,
// into cells of type T: each value a cell is given is converted as the
// output's conversion from doubles converts it, so the cells are those of a
// burn in doubles converted at the end (the caller keeps float32 sums in
// doubles, where rounding each step would differ).
template <class T>
class FeatureBurn {
public:
    FeatureBurn(BurnedCells<T>& out, BurntFlags& burned, const RasterizeOptions& options,
                double value, std::uint32_t width)
        : out_(out), burned_(burned), options_(options), value_(value), width_(width),
          stored_(gis::raster_values::sample_of<T>(value)) {}

    gis::GisResult<void> burn(std::uint64_t row, std::uint64_t col) {
        const std::size_t k = row * width_ + col;
        if (options_.merge_alg != MergeAlg::Add) {
            QV_TRY(check_replacement());
            out_.values[k] = stored_;
            burned_.set(k);
            return {};
        }
        return add_at(k);
    }

    // burn(row, col) for every col in [first, end) whose flag is set, in
    // order, as one loop. A row of a replacing burn whose value has been
    // checked cannot fail: it takes burn_row_checked, which returns nothing,
    // where a result would be built and dropped for each row.
    gis::GisResult<void> burn_row(std::uint64_t row, const std::vector<std::uint8_t>& hits, std::uint32_t first,
                                  std::uint32_t end) {
        if (first >= end) return {};
        if (options_.merge_alg != MergeAlg::Add) {
            if (std::find(hits.begin() + first, hits.begin() + end, 1) != hits.begin() + end)
                QV_TRY(check_replacement());
            burn_row_checked(row, hits, first, end);
            return {};
        }
        const std::size_t row_start = row * width_;
        for (std::uint32_t col = first; col < end; ++col) {
            if (hits[col]) QV_TRY(add_at(row_start + col));
        }
        return {};
    }

    // burn(row, col) for every col of the runs (sorted and disjoint), in
    // order: burn_row of flags set on exactly those columns.
    gis::GisResult<void> burn_runs(std::uint64_t row, const std::vector<RowScan::Run>& runs) {
        if (runs.empty()) return {};
        if (options_.merge_alg != MergeAlg::Add) {
            QV_TRY(check_replacement());
            burn_runs_checked(row, runs);
            return {};
        }
        const std::size_t row_start = row * width_;
        for (const RowScan::Run& run : runs) {
            for (std::uint32_t col = run.from; col < run.to; ++col) QV_TRY(add_at(row_start + col));
        }
        return {};
    }

    void burn_runs_checked(std::uint64_t row, const std::vector<RowScan::Run>& runs) noexcept {
        T* values = out_.values.data() + row * width_;
        const std::size_t row_start = row * width_;
        for (const RowScan::Run& run : runs) {
            std::fill(values + run.from, values + run.to, stored_);
            burned_.set_range(row_start + run.from, row_start + run.to);
        }
    }

    // Asks for the lines the burn of a row's columns [first, end) writes, a
    // few rows before it: the first lines of each, after which the
    // hardware's own prefetch follows a long run.
    void prefetch_row(std::uint64_t row, std::uint32_t first, std::uint32_t end) const noexcept {
        if (first >= end) return;
        constexpr std::uint32_t kPerLine = 64 / sizeof(T);
        constexpr std::uint32_t kLines = 8;
        const T* values = out_.values.data() + row * width_;
        const std::uint32_t stop = std::min(end, first + kPerLine * kLines);
        for (std::uint32_t col = first; col < stop; col += kPerLine) prefetch_for_write(values + col);
        prefetch_for_write(values + stop - 1);
        burned_.prefetch(row * width_ + first, row * width_ + end);
    }

    // True when burn_row cannot fail for this feature's rows.
    bool rows_checked() const noexcept { return options_.merge_alg != MergeAlg::Add && replace_checked_; }

    void burn_row_checked(std::uint64_t row, const std::vector<std::uint8_t>& hits, std::uint32_t first,
                          std::uint32_t end) noexcept {
        T* values = out_.values.data() + row * width_;
        const std::size_t row_start = row * width_;
        // Run by run: the runs found eight flags at a time, the values
        // filled and the flags set a word at a time.
        std::uint32_t col = first;
        while (col < end) {
            col = run_end(hits, col, end, 0);
            const std::uint32_t stop = run_end(hits, col, end, 1);
            if (col < stop) {
                std::fill(values + col, values + stop, stored_);
                burned_.set_range(row_start + col, row_start + stop);
            }
            col = stop;
        }
    }

private:
    // A replacing burn stores the feature's own value, the same for every
    // cell: it is checked once, at the first cell the feature reaches.
    gis::GisResult<void> check_replacement() {
        if (!replace_checked_) {
            QV_TRY(validate_value_for_dtype(options_.dtype, "merged burn value", value_));
            replace_checked_ = true;
        }
        return {};
    }

    // An adding burn's cell k takes the sum, refused when the dtype cannot
    // hold it (the inline test first; the message only on a refusal).
    gis::GisResult<void> add_at(std::size_t k) {
        const double merged = static_cast<double>(out_.values[k]) + value_;
        if (!dtype_accepts(options_.dtype, merged)) {
            return validate_value_for_dtype(options_.dtype, "merged burn value", merged);
        }
        out_.values[k] = gis::raster_values::sample_of<T>(merged);
        burned_.set(k);
        return {};
    }

    BurnedCells<T>& out_;
    BurntFlags& burned_;
    const RasterizeOptions& options_;
    double value_;
    std::uint32_t width_;
    T stored_;
    bool replace_checked_ = false;
};

}  // namespace

gis::GisResult<void> check_burn_grid_size(std::uint32_t width, std::uint32_t height) {
    if (std::uint64_t{width} * height <= kMaxBurnCells) return {};
    return gis::fail(gis::GisError::invalid_argument("invalid_argument: target grid of " + std::to_string(width) + "x" +
                                                     std::to_string(height) + " cells is too large to rasterise"));
}

namespace {

template <class T>
gis::GisResult<BurnedCells<T>> burn_cells(const std::vector<json>& features, const TargetGrid& grid,
                                          const RasterizeOptions& options, CellSearch search,
                                          const ReadGeometries& read) {
    const std::uint32_t width = grid.width(), height = grid.height();
    QV_TRY(check_burn_grid_size(width, height));
    const std::size_t cells = std::size_t{width} * height;
    BurnedCells<T> out;
    BurntFlags burned;
    try {
        // A tessellation's features lie anywhere on the grid, each of their
        // rows on a page of its own: on huge pages the rows share few
        // translations, and the fill faults once per 2 MiB, not per 4 KiB.
        out.values.reserve(cells);
        foundation::util::prefer_huge_pages(out.values.data(), cells * sizeof(T));
        out.values.assign(cells, gis::raster_values::sample_of<T>(options.fill));
        burned.assign(cells);
    } catch (const std::bad_alloc&) {
        return gis::fail(gis::GisError::invalid_argument("invalid_argument: target grid of " + std::to_string(width) + "x" +
                                                         std::to_string(height) + " cells is too large to rasterise"));
    }

    std::optional<gis::affine::InverseMapping> inverse;
    if (auto mapping = gis::affine::InverseMapping::create(grid.transform)) inverse = *mapping;
    PixelVertices vertices;
    std::vector<EdgeIndex> indexes;
    std::vector<const std::vector<CandidateEdge>*> row_edges;
    RowScan row_scan;
    // One row of flags for the whole call: each row clears only what the
    // previous one set.
    std::vector<std::uint8_t> row_hits(width, 0);
    const bool has_read = read.size() == features.size();
    std::vector<EnginePolygon> parsed;

    for (std::size_t i = 0; i < features.size(); ++i) {
        const json& feature = features[i];
        const json* geometry = member(feature, "geometry");
        if (geometry == nullptr) return invalid_geometry("invalid_geometry: Feature requires geometry");
        auto value = burn_value(feature, i, features.size(), options);
        if (!value) return gis::fail(std::move(value).error());
        const std::vector<EnginePolygon>* polygons = nullptr;
        if (has_read && !read[i].empty()) {
            polygons = &read[i];
        } else {
            auto own = feature_polygons(*geometry);
            if (!own) return gis::fail(std::move(own).error());
            parsed = std::move(*own);
            polygons = &parsed;
        }
        FeatureBurn<T> feature_burn(out, burned, options, *value, width);

        const bool mapped = map_vertices(*polygons, inverse, vertices);
        if (search == CellSearch::Exhaustive || !mapped) {
            for (std::uint64_t row = 0; row < height; ++row) {
                for (std::uint64_t col = 0; col < width; ++col) {
                    bool hit = false;
                    for (std::size_t p = 0; p < polygons->size() && !hit; ++p) {
                        hit = cell_matches((*polygons)[p], inverse ? &vertices[p] : nullptr, grid.transform,
                                           static_cast<double>(col), static_cast<double>(row), options.all_touched);
                    }
                    if (hit) QV_TRY(feature_burn.burn(row, col));
                }
            }
            continue;
        }

        const bool one_y = RowScan::applies(grid.transform);
        // A polygon of one ring burns, in most rows, the runs its crossings
        // give: written straight from them, without the row's flags.
        const bool runs_of_one_ring = one_y && polygons->size() == 1 && polygons->front().size() == 1;
        // The lines of the first rows are asked for before the indexes are
        // built, those of each later row a few rows before its burn.
        constexpr std::uint32_t kRowsAhead = 4;
        const PixelBox box = pixel_box(vertices, width, height);
        for (std::uint32_t row = box.first_row; row < std::min(box.end_row, box.first_row + kRowsAhead); ++row) {
            feature_burn.prefetch_row(row, box.first_col, box.end_col);
        }
        // The indexes of the last feature keep their storage for this one's.
        if (indexes.size() < polygons->size()) indexes.resize(polygons->size());
        row_edges.assign(polygons->size(), nullptr);
        row_scan.begin_feature();
        for (std::size_t p = 0; p < polygons->size(); ++p) {
            indexes[p].build((*polygons)[p], vertices[p], grid.transform, width, height, options.all_touched);
        }
        // Only the rows some edge can reach: a small feature on a large grid
        // costs its own rows, not the grid's.
        std::uint32_t first_row = height, end_row = 0;
        for (std::size_t p = 0; p < polygons->size(); ++p) {
            const EdgeIndex& index = indexes[p];
            if (index.first_row() >= index.end_row()) continue;
            first_row = std::min(first_row, index.first_row());
            end_row = std::max(end_row, index.end_row());
        }
        for (std::uint32_t row = first_row; row < end_row; ++row) {
            bool any = false;
            for (std::size_t p = 0; p < polygons->size(); ++p) {
                row_edges[p] = &indexes[p].advance_to(row);
                any = any || !row_edges[p]->empty();
            }
            if (row + kRowsAhead < box.end_row && row + kRowsAhead >= box.first_row) {
                feature_burn.prefetch_row(row + kRowsAhead, box.first_col, box.end_col);
            }
            if (!any) continue;
            if (runs_of_one_ring && row_scan.scan_runs(polygons->front(), *row_edges.front(), grid.transform, width,
                                                       row, options.all_touched)) {
                if (feature_burn.rows_checked()) {
                    feature_burn.burn_runs_checked(row, row_scan.row_runs());
                } else {
                    QV_TRY(feature_burn.burn_runs(row, row_scan.row_runs()));
                }
                continue;
            }
            row_scan.begin_row(row_hits);
            for (std::size_t p = 0; p < polygons->size(); ++p) {
                if (one_y) {
                    row_scan.scan((*polygons)[p], vertices[p], *row_edges[p], grid.transform, width, row,
                                  options.all_touched, row_hits, p);
                } else {
                    row_scan.scan_in_chunks((*polygons)[p], vertices[p], *row_edges[p], grid.transform, width, row,
                                            options.all_touched, row_hits);
                }
            }
            if (feature_burn.rows_checked()) {
                feature_burn.burn_row_checked(row, row_hits, row_scan.touched_first(), row_scan.touched_end());
            } else {
                QV_TRY(feature_burn.burn_row(row, row_hits, row_scan.touched_first(), row_scan.touched_end()));
            }
        }
    }
    out.burned_pixels = burned.count();
    return out;
}

template <class T>
gis::GisResult<gis::RasterData> samples_of(const std::vector<json>& features, const TargetGrid& grid,
                                           const RasterizeOptions& options, std::uint64_t& burned_pixels,
                                           const ReadGeometries& read) {
    auto cells = burn_cells<T>(features, grid, options, CellSearch::Indexed, read);
    if (!cells) return gis::fail(std::move(cells).error());
    burned_pixels = cells->burned_pixels;
    return gis::RasterData(std::move(cells->values));
}

}  // namespace

gis::GisResult<BurnedGrid> rasterize_source(const std::vector<json>& features, const TargetGrid& grid,
                                            const RasterizeOptions& options, CellSearch search) {
    return burn_cells<double>(features, grid, options, search, {});
}

gis::GisResult<gis::RasterData> rasterize_source_samples(const std::vector<json>& features, const TargetGrid& grid,
                                                         const RasterizeOptions& options, std::uint64_t& burned_pixels,
                                                         const ReadGeometries& read) {
    switch (options.dtype) {
        case gis::DType::UInt8: return samples_of<std::uint8_t>(features, grid, options, burned_pixels, read);
        case gis::DType::Int16: return samples_of<std::int16_t>(features, grid, options, burned_pixels, read);
        case gis::DType::UInt16: return samples_of<std::uint16_t>(features, grid, options, burned_pixels, read);
        case gis::DType::Int32: return samples_of<std::int32_t>(features, grid, options, burned_pixels, read);
        case gis::DType::UInt32: return samples_of<std::uint32_t>(features, grid, options, burned_pixels, read);
        case gis::DType::Float64: return samples_of<double>(features, grid, options, burned_pixels, read);
        case gis::DType::Float32: break;
    }
    // Float32 sums are kept in doubles and rounded once, as the conversion
    // at the end rounds them; replaced values are rounded once either way.
    if (options.merge_alg != MergeAlg::Add) return samples_of<float>(features, grid, options, burned_pixels, read);
    auto cells = burn_cells<double>(features, grid, options, CellSearch::Indexed, read);
    if (!cells) return gis::fail(std::move(cells).error());
    burned_pixels = cells->burned_pixels;
    const std::size_t count = cells->values.size();
    auto array = gis::raster_values::f64_to_raster_data(gis::DType::Float32, std::move(cells->values), 1, 1, count);
    if (!array) return gis::fail(std::move(array).error());
    return std::move(array).value().take_data();
}

}  // namespace qv::geo::rasterize
