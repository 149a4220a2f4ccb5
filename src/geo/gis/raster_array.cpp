/*
 * Ties the DType enum to its names, sizes and sample buffers, and checks a buffer against a shape
 * before wrapping it as an array. The enum's numeric value serves as the index into both tables
 * here and equals the index of the matching variant alternative, so all of these must keep one
 * order. RasterArray::create takes the buffer by value and moves it into the array once the checks
 * pass.
 */
#include "geo/gis/raster_array.hpp"

#include <array>
#include <string>

#include "foundation/util/debug_text.hpp"

namespace qv::geo::gis {

namespace {

// Indexed by the DType value; dtype_from_name also turns a position found here back into a DType,
// so a new type needs the same place in the enum, in both tables and in RasterData::Samples.
constexpr std::array<std::string_view, 7> kDTypeNames = {"uint8",  "int16",   "uint16", "int32",
                                                         "uint32", "float32", "float64"};
constexpr std::array<std::size_t, 7> kDTypeSizes = {1, 2, 2, 4, 4, 4, 8};

std::string shape_text(std::span<const std::size_t> shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i) text += ", ";
        text += std::to_string(shape[i]);
    }
    return text + "]";
}

}  // namespace

std::string_view dtype_name(DType dtype) noexcept { return kDTypeNames[static_cast<std::size_t>(dtype)]; }
std::size_t dtype_size(DType dtype) noexcept { return kDTypeSizes[static_cast<std::size_t>(dtype)]; }

GisResult<DType> dtype_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kDTypeNames.size(); ++i) {
        if (kDTypeNames[i] == name) return static_cast<DType>(i);
    }
    return fail(GisError::unsupported_dtype("unsupported NumPy dtype " + foundation::util::debug_quote(name)));
}

RasterData RasterData::zeros(DType dtype, std::size_t count) {
    switch (dtype) {
        case DType::UInt8: return std::vector<std::uint8_t>(count);
        case DType::Int16: return std::vector<std::int16_t>(count);
        case DType::UInt16: return std::vector<std::uint16_t>(count);
        case DType::Int32: return std::vector<std::int32_t>(count);
        case DType::UInt32: return std::vector<std::uint32_t>(count);
        case DType::Float32: return std::vector<float>(count);
        // Float64 leaves the switch for the final return, which also gives the function a result
        // on every path.
        case DType::Float64: break;
    }
    return std::vector<double>(count);
}

std::size_t RasterData::size() const noexcept {
    return std::visit([](const auto& samples) { return samples.size(); }, samples_);
}

GisResult<RasterArray> RasterArray::create(RasterData data, std::span<const std::size_t> shape) {
    const auto refuse = [] {
        return fail(GisError::invalid_shape("expected shape (height, width) or (bands, height, width)"));
    };
    if (shape.size() != 2 && shape.size() != 3) return refuse();
    for (std::size_t extent : shape) {
        // Refusing zero extents here means an empty buffer can't form an array.
        if (extent == 0) return refuse();
    }
    const std::size_t bands = shape.size() == 3 ? shape[0] : 1;
    // Counting from the end reads height and width the same way for two and three entries.
    const std::size_t height = shape[shape.size() - 2];
    const std::size_t width = shape[shape.size() - 1];
    std::size_t count = 0;
    // Without the overflow check a wrapped product could match the buffer's length by accident:
    // with a 64-bit size_t, 2^32 by 2^32 wraps to 0.
    if (__builtin_mul_overflow(bands, height, &count) || __builtin_mul_overflow(count, width, &count)) {
        return fail(GisError::invalid_shape("array shape is too large"));
    }
    if (count != data.size()) {
        return fail(GisError::invalid_shape("array length " + std::to_string(data.size()) + " does not match shape " +
                                            shape_text(shape)));
    }
    return RasterArray(std::move(data), bands, height, width);
}

}  // namespace qv::geo::gis
