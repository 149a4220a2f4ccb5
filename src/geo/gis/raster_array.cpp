#include "geo/gis/raster_array.hpp"

#include <array>
#include <string>

#include "foundation/util/debug_text.hpp"

namespace qv::gis {

namespace {

constexpr std::array<std::string_view, std::variant_size_v<RasterData>> kDtypeNames = {
    "uint8", "int16", "uint16", "int32", "uint32", "float32", "float64"};

std::string shape_text(std::span<const std::size_t> shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i != 0) text += ", ";
        text += std::to_string(shape[i]);
    }
    return text + "]";
}

}  // namespace

std::string_view raster_dtype_name(std::size_t variant_index) { return kDtypeNames.at(variant_index); }

GisResult<std::size_t> raster_dtype_index(std::string_view name) {
    for (std::size_t i = 0; i < kDtypeNames.size(); ++i) {
        if (kDtypeNames[i] == name) return i;
    }
    return fail(GisError::unsupported_dtype("unsupported NumPy dtype " + util::debug_quote(name)));
}

GisResult<RasterArray> RasterArray::create(RasterData data, std::span<const std::size_t> shape) {
    if (shape.size() != 2 && shape.size() != 3) {
        return fail(GisError::invalid_shape("expected shape (height, width) or (bands, height, width)"));
    }
    std::uint64_t count = 1;
    for (const std::size_t extent : shape) {
        if (extent == 0) return fail(GisError::invalid_shape("expected shape (height, width) or (bands, height, width)"));
    }
    for (const std::size_t extent : shape) {
        if (__builtin_mul_overflow(count, static_cast<std::uint64_t>(extent), &count)) {
            return fail(GisError::invalid_shape("array shape is too large"));
        }
    }
    const std::size_t length = std::visit([](const auto& values) { return values.size(); }, data);
    if (count != length) {
        return fail(GisError::invalid_shape("array length " + std::to_string(length) + " does not match shape " +
                                            shape_text(shape)));
    }
    const std::uint64_t bands = shape.size() == 3 ? shape[0] : 1;
    return RasterArray(std::move(data), bands, shape[shape.size() - 2], shape[shape.size() - 1]);
}

}  // namespace qv::gis
