// numpy_to_exr, which saves float32 arrays as OpenEXR files, and
// render_debug_pattern_frame, the render whose every pixel is known in
// advance.
#include <pybind11/numpy.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "certificate/capture.hpp"
#include "context/gpu_context.hpp"
#include "formats/exr_writer.hpp"
#include "frames/debug_pattern.hpp"
#include "frames/frame_files.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/certificate_kwarg.hpp"
#include "py/exceptions.hpp"
#include "py/frames/frame_objects.hpp"
#include "util/unicode_text.hpp"

namespace qv::py {

namespace {

constexpr std::uint64_t kLargestU32 = std::numeric_limits<std::uint32_t>::max();

std::string shape_text(const pyb::array& array) {
    std::string text = "[";
    for (pyb::ssize_t i = 0; i < array.ndim(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(array.shape(i));
    }
    return text + "]";
}

void numpy_to_exr(const pyb::object& path, const pyb::object& array, const pyb::object& channel_prefix) {
    const std::string file = text_argument(path, "path");
    if (!pyb::isinstance<pyb::array>(array)) {
        throw pyb::type_error(std::string("argument 'array' must be a float32 numpy array, not ") +
                              Py_TYPE(array.ptr())->tp_name);
    }
    const auto image = pyb::reinterpret_borrow<pyb::array>(array);
    if (image.dtype().kind() != 'f' || image.itemsize() != 4) {
        throw pyb::type_error("argument 'array' must be a float32 numpy array, not an array of dtype " +
                              pyb::str(image.dtype()).cast<std::string>());
    }
    std::optional<std::string> prefix_argument;
    if (!channel_prefix.is_none()) prefix_argument = text_argument(channel_prefix, "channel_prefix");

    if (const auto extension = frames::path_extension(file); extension && !frames::same_extension(*extension, "exr"))
        throw pyb::value_error("expected .exr extension, got ." + *extension);
    const std::string prefix(util::trim_white_space(prefix_argument.value_or("beauty")));
    if (prefix.empty()) throw pyb::value_error("EXR channel prefix must be non-empty");
    if (image.ndim() != 2 && image.ndim() != 3)
        throw pyb::value_error("expected array shape (H,W), (H,W,3), or (H,W,4); got " + shape_text(image));
    const auto height = static_cast<std::uint64_t>(image.shape(0));
    const auto width = static_cast<std::uint64_t>(image.shape(1));
    const auto channels = image.ndim() == 2 ? std::uint64_t{1} : static_cast<std::uint64_t>(image.shape(2));
    if (height == 0 || width == 0) throw pyb::value_error("array dimensions must be positive");
    if (channels != 1 && channels != 3 && channels != 4)
        throw pyb::value_error("unsupported channel count " + std::to_string(channels) + "; expected 1, 3, or 4");
    if (height > kLargestU32) throw pyb::value_error("array height exceeds u32");
    if (width > kLargestU32) throw pyb::value_error("array width exceeds u32");

    // Row-major whatever the array's strides or byte order.
    const auto values = pyb::array_t<float, pyb::array::c_style | pyb::array::forcecast>::ensure(image);
    if (!values) throw pyb::error_already_set();
    const std::span<const float> data(values.data(), static_cast<std::size_t>(values.size()));
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    Result<void> written =
        channels == 1   ? formats::write_exr_scalar_f32(file, w, h, data, prefix)
        : channels == 3 ? formats::write_exr_rgb_f32(file, w, h, data, prefix)
                        : formats::write_exr_rgba_f32(file, w, h, data, prefix);
    // Every failed write is a RuntimeError, a refused channel name included.
    if (!written) raise_runtime_error("failed to write EXR: " + written.error().full_text());
}

pyb::object render_debug_pattern_frame(const pyb::object& width, const pyb::object& height,
                                       const pyb::object& certificate, const pyb::object& cache) {
    const std::uint32_t w = u32_argument(width, "width");
    const std::uint32_t h = u32_argument(height, "height");
    // `cache` is accepted and ignored: this render has no passes worth caching.
    (void)cache;
    // Dropped (abandoned) on every early return; finished only on success.
    auto capture = certificate::begin_render_capture_with_resources("render_debug_pattern_frame", {});
    const context::GpuContext* ctx = unwrap(context::try_ctx());
    auto frame = frames::render_debug_pattern(ctx->device(), ctx->queue(), w, h);
    if (!frame) raise_runtime_error("failed to render debug pattern: " + frame.error().full_text());
    pyb::object result = frame_to_python(std::move(*frame));
    std::move(capture).finish();
    emit_certificate_for_kwarg(certificate);
    return result;
}

}  // namespace

void contribute_exr_export(BindingCatalog& catalog) {
    catalog.add_function("numpy_to_exr", [](pyb::module_& m) {
        return pyb::cpp_function(&numpy_to_exr, pyb::name("numpy_to_exr"), pyb::scope(m), pyb::arg("path"),
                                 pyb::arg("array"), pyb::arg("channel_prefix") = pyb::none(),
                                 pyb::doc(signature_doc("numpy_to_exr", "path, array, channel_prefix=None").c_str()));
    });
    catalog.add_function("render_debug_pattern_frame", [](pyb::module_& m) {
        return pyb::cpp_function(
            &render_debug_pattern_frame, pyb::name("render_debug_pattern_frame"), pyb::scope(m), pyb::arg("width"),
            pyb::arg("height"), pyb::arg("certificate") = pyb::none(), pyb::arg("cache") = pyb::none(),
            pyb::doc(signature_doc("render_debug_pattern_frame", "width, height, certificate=None, cache=None").c_str()));
    });
}

}  // namespace qv::py
