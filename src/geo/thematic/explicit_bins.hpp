// Classification by explicit bin edges: m strictly increasing edges make
// classes 1 to m + 1 (the two outer ones open-ended), class 0 holds every
// cell that is not valid, and each class is counted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/thematic/raster_stats.hpp"

namespace qv::geo::thematic {

// At least one edge, all finite, each strictly below the next; otherwise
// InvalidArgument "invalid_argument: bins must be a finite strictly
// increasing sequence".
gis::GisResult<void> check_bin_edges(const std::vector<double>& edges);
// The refusal above, for readers that cannot even read the edges.
gis::GisError invalid_bin_edges();

// "class_1" … "class_{count}" when none are given; given labels must number
// `class_count`: "invalid_argument: labels length 2 does not match class
// count 3".
gis::GisResult<std::vector<std::string>> class_labels(std::optional<std::vector<std::string>> labels,
                                                      std::size_t class_count);

// The output type a name gives, after ASCII lower-casing: uint8, int16,
// uint16, int32 or uint32 (UnsupportedDType "unsupported_dtype:
// classify_raster dtype must be uint8, uint16, int16, uint32, or int32"),
// checked to hold the largest class id: "unsupported_dtype: dtype uint8
// cannot store class id 256".
gis::GisResult<gis::DType> class_dtype(std::string_view name, std::uint64_t largest_class_id);

struct Classes {
    // One id per cell, band-major: 0 for a cell that is not valid.
    std::vector<std::uint32_t> ids;
    // Index = class id, 0 to m + 1.
    std::vector<std::uint64_t> counts;
};

// The class of every cell. With `right` false a class takes its left edge
// (e(k−1) ≤ v < ek); with `right` true its right one (e(k−1) < v ≤ ek).
// `edges` are checked ones.
Classes classify(const Stats& stats, const std::vector<double>& edges, bool right);

// The ids in `dtype` (one `class_dtype` accepted for them), shaped (bands,
// height, width).
gis::GisResult<gis::RasterArray> class_array(gis::DType dtype, const std::vector<std::uint32_t>& ids, std::size_t bands,
                                             std::size_t height, std::size_t width);

}  // namespace qv::geo::thematic
