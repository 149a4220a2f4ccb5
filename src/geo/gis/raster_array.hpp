// The pixel array handed around the geospatial layer: one typed sample
// buffer (RasterData) and its shape (bands, height, width), band-planar:
// the sample of band b, row y, column x lies at b·height·width + y·width + x.
// Arrays can hold hundreds of megabytes, so the one constructor takes the
// buffer over without copying or scanning it; its checks are the only place
// a shape is validated, and every producer (readers, conversions, the
// binding) relies on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::gis {

// The seven sample types, in the order of the RasterData variants. There is
// no signed 8-bit, 64-bit integer or complex type.
enum class DType : std::uint8_t { UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

// "uint8", "int16", "uint16", "int32", "uint32", "float32", "float64".
std::string_view dtype_name(DType dtype) noexcept;
std::size_t dtype_size(DType dtype) noexcept;
// The dtype a NumPy name stands for; any other name is UnsupportedDType
// 'unsupported NumPy dtype "bool"'.
GisResult<DType> dtype_from_name(std::string_view name);

class RasterData {
public:
    using Samples = std::variant<std::vector<std::uint8_t>, std::vector<std::int16_t>, std::vector<std::uint16_t>,
                                 std::vector<std::int32_t>, std::vector<std::uint32_t>, std::vector<float>,
                                 std::vector<double>>;

    RasterData() = default;
    template <class T>
    RasterData(std::vector<T> samples) : samples_(std::move(samples)) {}
    // A zero-filled buffer of `count` samples.
    static RasterData zeros(DType dtype, std::size_t count);

    DType dtype() const noexcept { return static_cast<DType>(samples_.index()); }
    std::string_view dtype_name() const noexcept { return gis::dtype_name(dtype()); }
    // Element count, not bytes.
    std::size_t size() const noexcept;
    // An independent copy holding exactly the same samples.
    RasterData clone() const { return *this; }

    Samples& samples() noexcept { return samples_; }
    const Samples& samples() const noexcept { return samples_; }
    // The buffer of element type T, or null when the data holds another.
    template <class T>
    std::vector<T>* get() noexcept { return std::get_if<std::vector<T>>(&samples_); }
    template <class T>
    const std::vector<T>* get() const noexcept { return std::get_if<std::vector<T>>(&samples_); }

    bool operator==(const RasterData&) const = default;

private:
    Samples samples_{std::vector<std::uint8_t>{}};
};

class RasterArray {
public:
    // Shape (bands, height, width) or (height, width) with one band. Errors,
    // all InvalidShape, in the order checked: "expected shape (height,
    // width) or (bands, height, width)" (another entry count, or an entry
    // of 0), "array shape is too large" (the product overflows), "array
    // length 5 does not match shape [2, 3]".
    static GisResult<RasterArray> create(RasterData data, std::span<const std::size_t> shape);
    static GisResult<RasterArray> create(RasterData data, std::size_t bands, std::size_t height, std::size_t width) {
        const std::size_t shape[] = {bands, height, width};
        return create(std::move(data), shape);
    }

    const RasterData& data() const noexcept { return data_; }
    RasterData& data() noexcept { return data_; }
    RasterData take_data() && { return std::move(data_); }
    DType dtype() const noexcept { return data_.dtype(); }
    std::size_t bands() const noexcept { return bands_; }
    std::size_t height() const noexcept { return height_; }
    std::size_t width() const noexcept { return width_; }
    std::size_t plane_size() const noexcept { return height_ * width_; }

    bool operator==(const RasterArray&) const = default;

private:
    RasterArray(RasterData data, std::size_t bands, std::size_t height, std::size_t width)
        : data_(std::move(data)), bands_(bands), height_(height), width_(width) {}

    RasterData data_;
    std::size_t bands_ = 1;
    std::size_t height_ = 1;
    std::size_t width_ = 1;
};

}  // namespace qv::geo::gis
