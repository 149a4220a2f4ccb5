// Pixels in memory: one typed buffer of band after band, row after row, with
// its band count, height and width. Arrays from Python and arrays handed back
// to Python pass through it, so the shape rules live here once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "geo/gis/gis_error.hpp"

namespace qv::gis {

// One variant per element type, in the order of the dtype names below.
using RasterData = std::variant<std::vector<std::uint8_t>, std::vector<std::int16_t>, std::vector<std::uint16_t>,
                                std::vector<std::int32_t>, std::vector<std::uint32_t>, std::vector<float>,
                                std::vector<double>>;

// "uint8", "int16", "uint16", "int32", "uint32", "float32", "float64": the
// NumPy names of RasterData's variants, by variant index.
std::string_view raster_dtype_name(std::size_t variant_index);
// The variant index a dtype name stands for; any other name is
// UnsupportedDType 'unsupported NumPy dtype "bool"'.
GisResult<std::size_t> raster_dtype_index(std::string_view name);

class RasterArray {
public:
    // A shape of (height, width) is one band, (bands, height, width) several;
    // every extent non-zero, else InvalidShape "expected shape (height,
    // width) or (bands, height, width)". The element count must not overflow
    // ("array shape is too large") and must equal the number of values
    // ("array length 5 does not match shape [2, 3]").
    static GisResult<RasterArray> create(RasterData data, std::span<const std::size_t> shape);

    const RasterData& data() const noexcept { return data_; }
    std::uint64_t bands() const noexcept { return bands_; }
    std::uint64_t height() const noexcept { return height_; }
    std::uint64_t width() const noexcept { return width_; }

private:
    RasterArray(RasterData data, std::uint64_t bands, std::uint64_t height, std::uint64_t width)
        : data_(std::move(data)), bands_(bands), height_(height), width_(width) {}

    RasterData data_;
    std::uint64_t bands_;
    std::uint64_t height_;
    std::uint64_t width_;
};

}  // namespace qv::gis
