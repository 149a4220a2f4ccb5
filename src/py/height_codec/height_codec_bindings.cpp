// compress_dem and decompress_dem: a float32 height grid to a QVXZ container
// and back. Codec errors are ValueErrors with the codec's text unchanged. The
// interpreter lock is released while the codec works, since a large grid
// takes a while and touches no Python object then.
#include <pybind11/numpy.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "certificate/codec_evidence.hpp"
#include "height_codec/container.hpp"
#include "height_codec/decode.hpp"
#include "height_codec/encode.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py {

namespace {

namespace hc = height_codec;

[[noreturn]] void raise_codec_error(const hc::QvxzError& error) { raise_exception(PyExc_ValueError, error.text()); }

// The grid in logical row-major order, whatever the array's strides.
std::vector<float> row_major_copy(const pyb::array_t<float, 0>& dem) {
    const auto rows = static_cast<std::size_t>(dem.shape(0));
    const auto cols = static_cast<std::size_t>(dem.shape(1));
    std::vector<float> values(rows * cols);
    const auto* base = reinterpret_cast<const char*>(dem.data());
    const pyb::ssize_t row_stride = dem.strides(0);
    const pyb::ssize_t col_stride = dem.strides(1);
    for (std::size_t r = 0; r < rows; ++r) {
        const char* row = base + static_cast<pyb::ssize_t>(r) * row_stride;
        float* out = values.data() + r * cols;
        if (col_stride == static_cast<pyb::ssize_t>(sizeof(float))) {
            std::memcpy(out, row, cols * sizeof(float));
        } else {
            for (std::size_t c = 0; c < cols; ++c)
                std::memcpy(out + c, row + static_cast<pyb::ssize_t>(c) * col_stride, sizeof(float));
        }
    }
    return values;
}

pyb::bytes compress_dem(const pyb::object& dem_arg, const pyb::object& eps_arg, const pyb::object& progressive_arg) {
    const auto dem = typed_array_argument<float>(dem_arg, "dem", 2);
    const double eps = double_argument(eps_arg, "eps");
    const bool progressive = bool_argument(progressive_arg, "progressive");
    constexpr auto kU32Max = static_cast<pyb::ssize_t>(std::numeric_limits<std::uint32_t>::max());
    if (dem.shape(0) > kU32Max) raise_exception(PyExc_ValueError, "DEM height exceeds u32");
    if (dem.shape(1) > kU32Max) raise_exception(PyExc_ValueError, "DEM width exceeds u32");
    const auto height = static_cast<std::uint32_t>(dem.shape(0));
    const auto width = static_cast<std::uint32_t>(dem.shape(1));
    const std::vector<float> values = row_major_copy(dem);
    hc::EncodeOptions options;
    options.epsilon = static_cast<float>(eps);
    options.tile_size = 64;
    options.progressive = progressive;
    options.predictor_ablation = false;
    auto container = [&] {
        pyb::gil_scoped_release unlocked;
        return hc::encode::encode_dem(values, width, height, options);
    }();
    if (!container) raise_codec_error(container.error());
    return pyb::bytes(reinterpret_cast<const char*>(container->data()), container->size());
}

pyb::tuple decompress_dem(const pyb::object& data_arg) {
    const std::span<const std::uint8_t> data = exact_bytes_argument(data_arg, "data");
    auto decoded = [&] {
        pyb::gil_scoped_release unlocked;
        return hc::decode::decode_dem(data);
    }();
    if (!decoded) raise_codec_error(decoded.error());
    certificate::record_qvxz_pages(decoded->page_count, decoded->base_only, decoded->epsilon);
    auto prefix = hc::format::parse_prefix(data);
    if (!prefix) raise_codec_error(prefix.error());

    const std::size_t rows = decoded->height;
    const std::size_t cols = decoded->width;
    if (decoded->values.size() != rows * cols)
        raise_exception(PyExc_RuntimeError, "QVXZ array reshape failed: cannot reshape " +
                                                std::to_string(decoded->values.size()) + " values into (" +
                                                std::to_string(rows) + ", " + std::to_string(cols) + ")");
    // The array takes the decoded list over instead of copying it.
    auto owned = std::make_unique<std::vector<float>>(std::move(decoded->values));
    float* samples = owned->data();
    pyb::capsule owner(owned.get(), [](void* p) { delete static_cast<std::vector<float>*>(p); });
    owned.release();
    pyb::array_t<float> heights({rows, cols}, samples, owner);

    pyb::dict info;
    info["codec"] = "qvxz/1";
    info["width"] = decoded->width;
    info["height"] = decoded->height;
    info["eps"] = static_cast<double>(decoded->epsilon);
    info["progressive"] = !prefix->entries.empty() && (prefix->entries.front().flags & hc::FLAG_PROGRESSIVE) != 0;
    info["base_quality"] = decoded->base_only;
    info["page_count"] = prefix->entries.size();
    info["height_datum"] = decoded->height_datum;
    return pyb::make_tuple(heights, info);
}

}  // namespace

void contribute_height_codec(BindingCatalog& catalog) {
    add_function(catalog, "compress_dem", "dem, eps, progressive=True", &compress_dem, pyb::arg("dem"), pyb::arg("eps"),
                 pyb::arg("progressive") = true);
    add_function(catalog, "decompress_dem", "data", &decompress_dem, pyb::arg("data"));
}

}  // namespace qv::py
