/*
 * Turns raster cells into small integer class ids by bisecting a sorted list of edges, then packs
 * the ids into the raster type the caller named. The edges must have passed check_bin_edges before
 * classify runs, because bisection over unsorted edges gives meaningless positions. With m edges
 * the highest id is m + 1, and that is the number class_dtype has to be asked about, since
 * class_array narrows the ids with plain casts. Validity and clipping are already settled in the
 * Stats that classify receives.
 */
#include "geo/thematic/explicit_bins.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::geo::thematic {

namespace {

constexpr gis::DType kClassDTypes[] = {gis::DType::UInt8, gis::DType::Int16, gis::DType::UInt16, gis::DType::Int32, gis::DType::UInt32};

// The default answers for UInt32, the one entry of kClassDTypes without a case of its own.
std::uint64_t largest_id_of(gis::DType dtype) {
    switch (dtype) {
        case gis::DType::UInt8: return std::numeric_limits<std::uint8_t>::max();
        case gis::DType::Int16: return std::numeric_limits<std::int16_t>::max();
        case gis::DType::UInt16: return std::numeric_limits<std::uint16_t>::max();
        case gis::DType::Int32: return std::numeric_limits<std::int32_t>::max();
        default: return std::numeric_limits<std::uint32_t>::max();
    }
}

// The cast wraps silently when an id is above T's maximum, so the ids must already fit: 256 would
// become 0 in uint8 and read as an invalid cell.
template <class T>
gis::RasterData ids_as(const std::vector<std::uint32_t>& ids) {
    std::vector<T> out(ids.size());
    std::transform(ids.begin(), ids.end(), out.begin(), [](std::uint32_t id) { return static_cast<T>(id); });
    return gis::RasterData(std::move(out));
}

}  // namespace

gis::GisError invalid_bin_edges() {
    return gis::GisError::invalid_argument("invalid_argument: bins must be a finite strictly increasing sequence");
}

gis::GisResult<void> check_bin_edges(const std::vector<double>& edges) {
    if (edges.empty()) return gis::fail(invalid_bin_edges());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        // Equal neighbours are refused as well as falling ones: {1, 5, 5} fails at i = 2, where
        // the two fives would enclose a class that no value can enter.
        if (!std::isfinite(edges[i]) || (i > 0 && !(edges[i - 1] < edges[i]))) return gis::fail(invalid_bin_edges());
    }
    return {};
}

gis::GisResult<std::vector<std::string>> class_labels(std::optional<std::vector<std::string>> labels,
                                                      std::size_t class_count) {
    // No list and an empty list differ: an empty one goes on to the length check and fails unless
    // class_count is 0.
    if (!labels) {
        std::vector<std::string> defaults;
        defaults.reserve(class_count);
        for (std::size_t id = 1; id <= class_count; ++id) defaults.push_back("class_" + std::to_string(id));
        return defaults;
    }
    if (labels->size() != class_count) {
        return gis::fail(gis::GisError::invalid_argument("invalid_argument: labels length " + std::to_string(labels->size()) +
                                                         " does not match class count " + std::to_string(class_count)));
    }
    return std::move(*labels);
}

gis::GisResult<gis::DType> class_dtype(std::string_view name, std::uint64_t largest_class_id) {
    std::string lowered(name);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const gis::DType dtype : kClassDTypes) {
        if (gis::dtype_name(dtype) != lowered) continue;
        // An id equal to the limit still fits. For uint8, 254 edges reach id 255 and pass, while
        // 255 edges reach 256 and are refused.
        if (largest_class_id > largest_id_of(dtype)) {
            return gis::fail(gis::GisError::unsupported_dtype("unsupported_dtype: dtype " + lowered + " cannot store class id " +
                                                              std::to_string(largest_class_id)));
        }
        return dtype;
    }
    return gis::fail(gis::GisError::unsupported_dtype(
        "unsupported_dtype: classify_raster dtype must be uint8, uint16, int16, uint32, or int32"));
}

Classes classify(const Stats& stats, const std::vector<double>& edges, bool right) {
    Classes out;
    out.ids.assign(stats.values.size(), 0);
    // One slot for each of the m + 1 classes plus slot 0 for invalid cells, so the counts add up
    // to the number of cells.
    out.counts.assign(edges.size() + 2, 0);
    for (std::size_t i = 0; i < out.ids.size(); ++i) {
        if (!stats.valid[i]) {
            ++out.counts[0];
            continue;
        }
        // The number of edges the value passes, found by bisection: `right`
        // passes an edge only when the value lies above it, otherwise at
        // or above it.
        const double v = stats.values[i];
        const auto passed = right ? std::lower_bound(edges.begin(), edges.end(), v)
                                  : std::upper_bound(edges.begin(), edges.end(), v);
        // With edges {10, 20} and v = 10, upper_bound stops at 20 and gives id 2, while
        // lower_bound stops at 10 itself and gives id 1. A value of 25 passes both edges and gets
        // id 3. Adding 1 keeps 0 free for invalid cells.
        const auto id = static_cast<std::uint32_t>(passed - edges.begin()) + 1;
        out.ids[i] = id;
        ++out.counts[id];
    }
    return out;
}

gis::GisResult<gis::RasterArray> class_array(gis::DType dtype, const std::vector<std::uint32_t>& ids, std::size_t bands,
                                             std::size_t height, std::size_t width) {
    gis::RasterData data;
    switch (dtype) {
        case gis::DType::UInt8: data = ids_as<std::uint8_t>(ids); break;
        case gis::DType::Int16: data = ids_as<std::int16_t>(ids); break;
        case gis::DType::UInt16: data = ids_as<std::uint16_t>(ids); break;
        case gis::DType::Int32: data = ids_as<std::int32_t>(ids); break;
        case gis::DType::UInt32: data = ids_as<std::uint32_t>(ids); break;
        // A type outside kClassDTypes is refused here too, so only the range of the ids rests on
        // an earlier class_dtype call.
        default: return gis::fail(gis::GisError::unsupported_dtype("unsupported_dtype: classify_raster dtype must be uint8, "
                                                                   "uint16, int16, uint32, or int32"));
    }
    return gis::RasterArray::create(std::move(data), bands, height, width);
}

}  // namespace qv::geo::thematic
