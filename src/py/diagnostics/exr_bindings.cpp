// numpy_to_exr, which saves float32 arrays as OpenEXR files, and
// render_debug_pattern_frame, the render whose every pixel is known in
// advance.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "render/frames/array_exr.hpp"
#include "render/frames/debug_pattern.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/certified_render.hpp"
#include "py/exceptions.hpp"
#include "py/frames/frame_objects.hpp"

namespace qv::py::diagnostics {

namespace {

// Provides an EXR writer for arrays and a render of a known test pattern. The writer converts its
// arguments, plans a channel layout from the shape and prefix, then writes the values in row-major
// order. The render does its GPU work in a callback given to certified_render, which receives the
// certificate argument. Failures in either function reach Python as exceptions.
void numpy_to_exr(const pyb::object& path, const pyb::object& array, const pyb::object& channel_prefix) {
    const std::string file = str_path_argument(path, "path");
    const pyb::array image = float32_array_argument(array, "array");
    std::optional<std::string> prefix;
    // None leaves the optional empty, which differs from an empty string: the string is passed on
    // as a given prefix for the planning step to judge.
    if (!channel_prefix.is_none()) prefix = text_argument(channel_prefix, "channel_prefix");

    std::vector<std::uint64_t> shape;
    // Copies the extents in axis order, so an array of shape (480, 640, 3) gives {480, 640, 3}.
    // The number of axes is not checked here but left to the planner.
    for (pyb::ssize_t axis = 0; axis < image.ndim(); ++axis) shape.push_back(static_cast<std::uint64_t>(image.shape(axis)));
    // Planning comes before the values are gathered and the file is written, so a rejected shape
    // or prefix stops the call early.
    const render::frames::ArrayExrLayout layout = unwrap(render::frames::plan_array_exr(file, shape, prefix), ErrorText::Bare);

    // Row-major whatever the array's strides or byte order.
    const auto values = row_major_floats(image);
    // The span only borrows the floats, so values must stay alive until the write has returned.
    const std::span<const float> data(values.data(), static_cast<std::size_t>(values.size()));
    // Every failed write is a RuntimeError, a refused channel name included.
    unwrap(render::frames::write_array_exr(file, layout, data), ErrorText::Full);
}

pyb::object render_debug_pattern_frame(const pyb::object& width, const pyb::object& height,
                                       const pyb::object& certificate, const pyb::object& /*cache*/) {
    // The sizes are converted outside the callback, so a bad width or height raises before the
    // certified render starts.
    const std::uint32_t w = u32_argument(width, "width");
    const std::uint32_t h = u32_argument(height, "height");
    // `cache` is accepted and ignored: this render has no passes worth caching.
    return certified_render({.label = "render_debug_pattern_frame"}, certificate, [&] {
        // Fetching the context inside the callback puts its creation on first use, and any failure
        // of it, within the certified render.
        const gpu::context::GpuContext* ctx = unwrap(gpu::context::try_ctx());
        auto frame = render::frames::render_debug_pattern(ctx->device(), ctx->queue(), w, h);
        // Raised by hand instead of through unwrap, so that the exception is a RuntimeError and
        // its message opens with what was being attempted.
        if (!frame) raise_exception(PyExc_RuntimeError, "failed to render debug pattern: " + frame.error().full_text());
        return frames::frame_to_python(std::move(*frame));
    });
}

}  // namespace

// This is the text Python users see, so its list of shapes, channel names and exceptions has to
// change along with the checks it describes.
const char* const kNumpyToExrDoc =
    "Write a float32 image as an OpenEXR file.\n\n"
    "Args:\n    path: the file to write.\n"
    "    array: a float32 array of shape (H, W), (H, W, 3) or (H, W, 4), row 0 at the top.\n"
    "    channel_prefix: the layer name of the channels (\"beauty\" by default): P, or P.Z for \"depth\"; "
    "P.R/.G/.B (P.X/.Y/.Z for \"normal\"); P.R/.G/.B/.A.\n\n"
    "Returns:\n    None.\n\n"
    "Raises:\n    TypeError: an array that is not float32.\n"
    "    ValueError: another shape or channel count, an empty image, or an empty prefix.\n"
    "    RuntimeError: the file cannot be written.";

// By the stated formula, the pixel at x = 300, y = 10 has red 300 mod 256 = 44, green 10 and blue
// 64.
const char* const kDebugPatternDoc =
    "Render a GPU test pattern: red = x mod 256, green = y mod 256, blue 64, in an sRGB RGBA8 frame.\n\n"
    "Args:\n    width, height: the frame size in pixels, at least 1 each.\n"
    "    certificate: True to build the render certificate, a path to write it to; None or False for none.\n"
    "    cache: accepted and ignored.\n\n"
    "Returns:\n    A Frame.\n\n"
    "Raises:\n    RuntimeError: no GPU device, a zero size or a texture that cannot be created.";

void contribute_exr_export(BindingCatalog& catalog) {
    catalog.add_function("numpy_to_exr", [](pyb::module_& m) {
        return pyb::cpp_function(&numpy_to_exr, pyb::name("numpy_to_exr"), pyb::scope(m), pyb::arg("path"),
                                 pyb::arg("array"), pyb::arg("channel_prefix") = pyb::none(),
                                 pyb::doc(signature_doc("numpy_to_exr", "path, array, channel_prefix=None",
                                                        kNumpyToExrDoc)
                                              .c_str()));
    });
    catalog.add_function("render_debug_pattern_frame", [](pyb::module_& m) {
        // The None defaults are given twice, as pyb::arg values that take effect and as signature
        // text for the docstring. Changing one calls for changing the other.
        return pyb::cpp_function(
            &render_debug_pattern_frame, pyb::name("render_debug_pattern_frame"), pyb::scope(m), pyb::arg("width"),
            pyb::arg("height"), pyb::arg("certificate") = pyb::none(), pyb::arg("cache") = pyb::none(),
            pyb::doc(signature_doc("render_debug_pattern_frame", "width, height, certificate=None, cache=None",
                                   kDebugPatternDoc)
                         .c_str()));
    });
}

}  // namespace qv::py::diagnostics
