// compress_dem and decompress_dem: a float32 height grid to a QVXZ container
// and back, and verify_dem, the container's verification report. Codec errors
// are ValueErrors with the codec's text unchanged. The interpreter lock is
// released while the codec works, since a large grid takes a while and
// touches no Python object then; verify_dem keeps it, as the GPU decode it
// runs uses the shared GPU context on the caller's thread.
#include <pybind11/numpy.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "repro/certificate/codec_evidence.hpp"
#include "formats/height_codec/container.hpp"
#include "formats/height_codec/decode.hpp"
#include "formats/height_codec/encode.hpp"
#include "render/height_decode/verification_report.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/released_gil.hpp"

namespace qv::py::height_codec {

namespace {

namespace hc = formats::height_codec;

// Needs the interpreter lock, since it raises a Python exception. Because it does not return,
// callers can read a codec result's value on the next line without an else branch.
[[noreturn]] void raise_codec_error(const hc::QvxzError& error) { raise_exception(PyExc_ValueError, error.text()); }

// The grid in logical row-major order, whatever the array's strides.
std::vector<float> row_major_copy(const pyb::array_t<float, 0>& dem) {
    // The array must have two axes; both callers pass 2 to typed_array_argument. Strides are
    // signed byte counts, so views need no special case: for a contiguous 3×4 grid flipped with
    // dem[::-1], data() points at the last stored row and row_stride is -16, so r = 2 lands 32
    // bytes below base, on the first stored row.
    const auto rows = static_cast<std::size_t>(dem.shape(0));
    const auto cols = static_cast<std::size_t>(dem.shape(1));
    std::vector<float> values(rows * cols);
    const auto* base = reinterpret_cast<const char*>(dem.data());
    const pyb::ssize_t row_stride = dem.strides(0);
    const pyb::ssize_t col_stride = dem.strides(1);
    for (std::size_t r = 0; r < rows; ++r) {
        const char* row = base + static_cast<pyb::ssize_t>(r) * row_stride;
        float* out = values.data() + r * cols;
        // Samples 4 bytes apart are copied a row at a time. Only the column stride matters, so a
        // view that skips or flips rows still takes this path, while dem[:, ::2] of a contiguous
        // grid has a column stride of 8 and goes sample by sample.
        if (col_stride == static_cast<pyb::ssize_t>(sizeof(float))) {
            std::memcpy(out, row, cols * sizeof(float));
        } else {
            // memcpy rather than a float read, as the strides need not keep each sample aligned
            // for float.
            for (std::size_t c = 0; c < cols; ++c)
                std::memcpy(out + c, row + static_cast<pyb::ssize_t>(c) * col_stride, sizeof(float));
        }
    }
    return values;
}

// Converts and copies with the lock held, encodes without it, then takes the lock again to raise
// or to build the bytes. Arguments are converted in parameter order, so with several bad ones the
// first is the one reported.
pyb::bytes compress_dem(const pyb::object& dem_arg, const pyb::object& eps_arg, const pyb::object& progressive_arg) {
    const auto dem = typed_array_argument<float>(dem_arg, "dem", 2);
    const double eps = double_argument(eps_arg, "eps");
    const bool progressive = bool_argument(progressive_arg, "progressive");
    constexpr auto kU32Max = static_cast<pyb::ssize_t>(std::numeric_limits<std::uint32_t>::max());
    // The sides are checked before they are narrowed: 4294967296 rows would otherwise turn into a
    // height of 0.
    if (dem.shape(0) > kU32Max) raise_exception(PyExc_ValueError, "DEM height exceeds u32");
    if (dem.shape(1) > kU32Max) raise_exception(PyExc_ValueError, "DEM width exceeds u32");
    const auto height = static_cast<std::uint32_t>(dem.shape(0));
    const auto width = static_cast<std::uint32_t>(dem.shape(1));
    // The encoder reads this private copy, so another Python thread that writes to the array while
    // the lock is released cannot change the samples under it.
    const std::vector<float> values = row_major_copy(dem);
    hc::EncodeOptions options;
    // eps is narrowed to float, so 0.1 is encoded with about 0.1000000015.
    options.epsilon = static_cast<float>(eps);
    options.tile_size = 64;
    options.progressive = progressive;
    options.predictor_ablation = false;
    // ReleasedGil lives only as long as this lambda runs. The lock is therefore back before the
    // result is inspected, which the raise and the bytes object below both need.
    auto container = [&] {
        ReleasedGil unlocked;
        return hc::encode::encode_dem(values, width, height, options);
    }();
    if (!container) raise_codec_error(container.error());
    return pyb::bytes(reinterpret_cast<const char*>(container->data()), container->size());
}

pyb::tuple decompress_dem(const pyb::object& data_arg) {
    const std::span<const std::uint8_t> data = exact_bytes_argument(data_arg, "data");
    auto result = [&] {
        ReleasedGil unlocked;
        return hc::decode::decode_dem_uninitialised(data);
    }();
    if (!result) raise_codec_error(result.error());
    const hc::DecodedDem* decoded = &result->dem;
    // Reached only after a decode that succeeded, so a rejected container is not recorded here.
    repro::certificate::record_qvxz_pages(decoded->page_count, decoded->base_only, decoded->epsilon);
    auto prefix = hc::format::parse_prefix(data);
    if (!prefix) raise_codec_error(prefix.error());

    const std::size_t rows = decoded->height;
    const std::size_t cols = decoded->width;
    // The array takes the decoded grid (rows × cols samples) over instead of
    // copying it.
    float* samples = result->grid.get();
    // The order hands the buffer over without a gap or a second owner. While the capsule is being
    // made, result still owns the samples and frees them if that throws; release() then gives them
    // up, and from there the capsule's delete[] is the one that runs.
    pyb::capsule owner(samples, [](void* p) { delete[] static_cast<float*>(p); });
    result->grid.release();
    // The array keeps a reference to owner, so the samples live until the last array or view on
    // them is gone.
    pyb::array_t<float> heights({rows, cols}, samples, owner);

    pyb::dict info;
    info["codec"] = "qvxz/1";
    info["width"] = decoded->width;
    info["height"] = decoded->height;
    info["eps"] = static_cast<double>(decoded->epsilon);
    // The first page's flag stands for the whole container. The empty test has to come first, as
    // front() on an empty list is undefined; a container without pages reports False.
    info["progressive"] = !prefix->entries.empty() && (prefix->entries.front().flags & hc::FLAG_PROGRESSIVE) != 0;
    info["base_quality"] = decoded->base_only;
    info["page_count"] = prefix->entries.size();
    info["height_datum"] = decoded->height_datum;
    return pyb::make_tuple(heights, info);
}

// None stands for an absent value only: the test is for presence, so an optional holding false or
// 0 comes out as False or 0.
template <class T>
pyb::object optional_value(const std::optional<T>& value) {
    if (!value) return pyb::none();
    if constexpr (std::is_same_v<T, float>)
        return pyb::float_(static_cast<double>(*value));
    else
        return pyb::cast(*value);
}

// The CPU hashes are filled in either way. The GPU keys exist in both outcomes too, so Python code
// can index them without asking first; error is present only when there is no GPU result.
pyb::dict gpu_dict(const render::height_decode::verify::GpuComparison& gpu) {
    pyb::dict d;
    d["cpu_sha256"] = gpu.cpu_sha256;
    d["cpu_page_sha256"] = text_list(gpu.cpu_page_sha256);
    d["available"] = gpu.decoded.has_value();
    if (!gpu.decoded) {
        d["error"] = gpu.error;
        d["adapter"] = pyb::none();
        d["elapsed_seconds"] = pyb::none();
        d["gpu_sha256"] = pyb::none();
        d["gpu_page_sha256"] = pyb::none();
        // None means that there is no GPU result to compare, which is different from False, a
        // comparison that found a difference.
        d["bit_identical"] = pyb::none();
        return d;
    }
    d["adapter"] = gpu.decoded->adapter;
    d["elapsed_seconds"] = gpu.decoded->elapsed_seconds;
    d["gpu_sha256"] = gpu.decoded->gpu_sha256;
    d["gpu_page_sha256"] = text_list(gpu.decoded->gpu_page_sha256);
    d["bit_identical"] = gpu.decoded->bit_identical;
    return d;
}

pyb::object base_dict(const std::optional<render::height_decode::verify::BaseCheck>& base) {
    if (!base) return pyb::none();
    pyb::dict d;
    d["stream_size"] = base->stream_size;
    d["base_quality"] = base->base_quality;
    d["max_abs_err"] = static_cast<double>(base->max_abs_err);
    d["within_4epsilon"] = base->within_4epsilon;
    d["stored_errors_match"] = base->stored_errors_match;
    pyb::list pages;
    for (const render::height_decode::verify::BasePageCheck& page : base->pages) {
        pyb::dict p;
        p["page_x"] = page.page_x;
        p["page_y"] = page.page_y;
        p["stored_max_abs_err"] = static_cast<double>(page.stored_max_abs_err);
        p["measured_max_abs_err"] = static_cast<double>(page.measured_max_abs_err);
        p["stored_error_matches"] = page.stored_error_matches;
        pages.append(p);
    }
    d["pages"] = pages;
    d["degradation_kind"] = "base_quality";
    d["degradation_name"] = "qvxz_unrefined_pages";
    return d;
}

pyb::dict verify_dem(const pyb::object& data_arg, const pyb::object& source_arg) {
    const std::span<const std::uint8_t> data = exact_bytes_argument(data_arg, "data");
    // Declared outside the if block so that the samples outlive it and are still there when
    // verify_dem reads source.
    std::vector<float> source_values;
    std::optional<render::height_decode::verify::SourceGrid> source;
    if (!source_arg.is_none()) {
        const auto array = typed_array_argument<float>(source_arg, "source", 2);
        source_values = row_major_copy(array);
        source = render::height_decode::verify::SourceGrid{source_values, static_cast<std::uint64_t>(array.shape(0)),
                                        static_cast<std::uint64_t>(array.shape(1))};
    }
    auto report = render::height_decode::verify::verify_dem(data, source);
    if (!report) raise_exception(PyExc_ValueError, report.error().message);

    pyb::dict d;
    // The flags set to true here are constants, because a failed report has already left through
    // the ValueError above: a caller gets either this dict or an exception.
    d["valid"] = true;
    d["codec"] = "qvxz/1";
    d["crc_ok"] = true;
    d["header_consistent"] = true;
    d["width"] = report->width;
    d["height"] = report->height;
    d["eps"] = static_cast<double>(report->eps);
    d["base_quality"] = report->base_quality;
    d["source_checked"] = report->source_checked;
    d["max_abs_err"] = optional_value(report->max_abs_err);
    d["all_within_epsilon"] = optional_value(report->all_within_epsilon);
    d["stored_errors_match"] = optional_value(report->stored_errors_match);
    d["stream_size"] = report->stream_size;
    d["ablation_stream_size"] = optional_value(report->ablation_stream_size);
    d["baseline_deflate_stream_size"] = optional_value(report->baseline_deflate_stream_size);
    d["gpu"] = gpu_dict(report->gpu);
    d["base"] = base_dict(report->base);
    pyb::list pages;
    for (const render::height_decode::verify::PageCheck& page : report->pages) {
        pyb::dict p;
        p["page"] = page.page;
        p["page_x"] = page.page_x;
        p["page_y"] = page.page_y;
        p["crc32"] = page.crc32;
        p["stored_max_abs_err"] = static_cast<double>(page.stored_max_abs_err);
        p["measured_max_abs_err"] = optional_value(page.measured_max_abs_err);
        p["within_epsilon"] = optional_value(page.within_epsilon);
        p["stored_error_matches"] = optional_value(page.stored_error_matches);
        p["cpu_sha256"] = page.cpu_sha256;
        pages.append(p);
    }
    d["pages"] = pages;
    return d;
}

}  // namespace

void contribute_height_codec(BindingCatalog& catalog) {
    // The signature text and the pyb::arg list are separate, so a changed default has to be
    // changed in both.
    add_function(catalog, "compress_dem", "dem, eps, progressive=True", &compress_dem, pyb::arg("dem"), pyb::arg("eps"),
                 pyb::arg("progressive") = true);
    add_function(catalog, "decompress_dem", "data", &decompress_dem, pyb::arg("data"));
    add_function(catalog, "verify_dem", "data, source=None", &verify_dem, pyb::arg("data"),
                 pyb::arg("source") = pyb::none());
}

}  // namespace qv::py::height_codec
