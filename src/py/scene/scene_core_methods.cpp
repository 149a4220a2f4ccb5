// Scene's core methods: the two render entry points, the camera, the height
// field, multisampling, statistics and the debug getters.
#include <pybind11/numpy.h>

#include <cstring>

#include "py/arguments.hpp"
#include "py/certified_render.hpp"
#include "py/exceptions.hpp"
#include "py/png_destination.hpp"
#include "py/scene/scene_class.hpp"
#include "terrain/spike/png_file.hpp"

namespace qv::py::scene {

namespace {

using qv::scene::Scene;

// The frame's pixels as an (H, W, 4) uint8 array that owns them.
pyb::array_t<std::uint8_t> rgba_array(std::vector<std::uint8_t>&& pixels, std::uint32_t width, std::uint32_t height) {
    // The vector moves to the heap so that its buffer can outlive this call without the pixels
    // being copied.
    auto* owned = new std::vector<std::uint8_t>(std::move(pixels));
    // The capsule takes ownership at once, so the vector is freed even if building the array below
    // throws.
    pyb::capsule release(owned, [](void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
    // Passing the capsule as the base makes NumPy use the buffer in place and keep the capsule
    // alive as long as the array or a view of it exists; without a base pybind11 would copy the
    // data. The layout is row-major: a frame 3 wide and 2 high needs 2 * 3 * 4 = 24 bytes, and its
    // second row starts at byte 12. The vector must hold at least that many bytes, which is not
    // checked here.
    return pyb::array_t<std::uint8_t>({static_cast<pyb::ssize_t>(height), static_cast<pyb::ssize_t>(width),
                                       static_cast<pyb::ssize_t>(4)},
                                      owned->data(), release);
}

// A family's refusal of the frame (an atmosphere it cannot draw, a step it
// cannot take) reads as its own sentence; GPU failures keep their label.
[[noreturn]] void raise_frame_error(const Error& error) {
    if (error.kind() == ErrorKind::Unsupported) raise_as(PyExc_RuntimeError, error, ErrorText::Bare);
    raise(error);
}

// The scene counts as a single owner, so the list has one id. Both render entry points use it,
// which keeps their certificates tied to the same owner.
std::vector<std::uint64_t> owners_of(const Scene& s) { return {s.allocation_owner().id()}; }

// The frame is rendered inside the callable, so certified_render surrounds the whole render and
// the callable's result becomes the return value. The cache parameter has no name because nothing
// reads it; it exists so that calls passing it still bind.
pyb::object render_rgba(Scene& s, const pyb::object& certificate, const pyb::object& /*cache*/) {
    return certified_render({.label = "scene.render_rgba", .owners = owners_of(s)}, certificate, [&] {
        auto pixels = s.render(qv::scene::FrameKind::Rgba);
        if (!pixels) raise_frame_error(pixels.error());
        // The pixels are moved, not copied, so the result must not be used after this. The
        // explicit pyb::object makes the callable return the same type as render_rgba itself.
        return pyb::object(rgba_array(std::move(*pixels), s.width(), s.height()));
    });
}

// Follows the same path as render_rgba, but asks for a Png frame and ends in a file instead of an
// array.
void render_png(Scene& s, const pyb::object& path, const pyb::object& certificate, const pyb::object& /*cache*/) {
    // The path is converted before any rendering, so an argument of the wrong type costs no frame.
    const std::string destination = png_destination_argument(path, "path", ErrorText::Display);
    certified_render({.label = "scene.render_png", .owners = owners_of(s)}, certificate, [&] {
        auto pixels = s.render(qv::scene::FrameKind::Png);
        if (!pixels) raise_frame_error(pixels.error());
        // Writing inside the callable makes the file part of the certified work: a failed write
        // leaves by an exception, just as a failed render does.
        auto written = qv::terrain::spike::write_png_file(destination, *pixels, s.width(), s.height());
        if (!written) raise_as(PyExc_RuntimeError, written.error(), ErrorText::Display);
        // The callable has to yield some value; the call above discards it.
        return 0;
    });
}

// The values are gathered in a local request and handed over in one call, so an argument that
// fails to convert raises before the scene is touched. Conversion runs in parameter order, so with
// several bad arguments the first one is reported.
void set_camera_look_at(Scene& s, const pyb::object& eye, const pyb::object& target, const pyb::object& up,
                        const pyb::object& fovy_deg, const pyb::object& znear, const pyb::object& zfar) {
    qv::scene::CameraRequest request;
    request.eye = foundation::math::from_array(double3_tuple_argument(eye, "eye"));
    request.target = foundation::math::from_array(double3_tuple_argument(target, "target"));
    request.up = foundation::math::from_array(double3_tuple_argument(up, "up"));
    request.fovy_deg = double_argument(fovy_deg, "fovy_deg");
    request.znear = double_argument(znear, "znear");
    request.zfar = double_argument(zfar, "zfar");
    auto set = s.set_camera_look_at(request);
    if (!set) {
        // Values the scene itself rejects go through raise_scene_runtime; the other kinds keep the
        // general mapping of raise. set_height_from_r32f makes the same split.
        if (set.error().kind() == ErrorKind::InvalidArgument) raise_scene_runtime(set.error());
        raise(set.error());
    }
}

// The heights are passed on as one flat span with a row and column count, which is why both the
// layout and the size are checked first. There is no check for an empty array: one of shape (0, 5)
// reaches the scene as an empty span with 0 rows.
void set_height_from_r32f(Scene& s, const pyb::object& height_r32f) {
    const auto heights = typed_array_argument<float>(height_r32f, "height_r32f", 2);
    // The flat span ignores strides. A view such as h[:, ::2] has its elements 8 bytes apart, so
    // reading it as packed floats would pick up the skipped columns; a transposed array would come
    // out in the wrong order.
    if ((heights.flags() & pyb::array::c_style) == 0) {
        raise_exception(PyExc_RuntimeError, "height must be C-contiguous float32[H,W]");
    }
    // The sizes are held in 64 bits until the limit has been checked. Narrowing first would let
    // 4294967297 columns wrap to 1 and pass.
    const auto rows = static_cast<std::uint64_t>(heights.shape(0));
    const auto cols = static_cast<std::uint64_t>(heights.shape(1));
    if (rows > UINT32_MAX || cols > UINT32_MAX) {
        raise_exception(PyExc_RuntimeError, "height must have at most 2^32 - 1 rows and columns");
    }
    // The span borrows the memory of the NumPy array, which the local heights keeps alive for the
    // duration of the call.
    auto set = s.set_height_from_r32f({heights.data(), static_cast<std::size_t>(heights.size())},
                                      static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(cols));
    if (!set) {
        if (set.error().kind() == ErrorKind::InvalidArgument) raise_scene_runtime(set.error());
        raise(set.error());
    }
}

// Builds a new dict from a snapshot, so changing the result in Python does not affect the scene,
// and a dict kept from earlier does not follow later frames.
pyb::dict get_stats(const Scene& s) {
    const qv::scene::SceneStats stats = s.stats();
    pyb::dict out;
    out["gpu_memory_mb"] = stats.gpu_memory_mb;
    out["gpu_memory_peak_mb"] = stats.gpu_memory_peak_mb;
    out["gpu_memory_budget_mb"] = stats.gpu_memory_budget_mb;
    out["gpu_utilization"] = stats.gpu_utilization;
    out["frame_time_ms"] = stats.frame_time_ms;
    pyb::list passes;
    for (const auto& name : stats.passes_enabled) passes.append(name);
    out["passes_enabled"] = passes;
    return out;
}

// Returns a one-dimensional copy, so an array kept for comparison stays as it was when a later
// frame changes the block. The byte count assumes that the block's elements are floats.
pyb::array_t<float> debug_uniforms_f32(const Scene& s) {
    const auto& block = s.last_globals();
    pyb::array_t<float> out(static_cast<pyb::ssize_t>(block.size()));
    std::memcpy(out.mutable_data(), block.data(), sizeof(float) * block.size());
    return out;
}

std::uint32_t set_msaa_samples(Scene& s, const pyb::object& samples) {
    auto set = s.set_msaa_samples(u32_argument(samples, "samples"));
    if (!set) {
        // Every refusal is a RuntimeError; the scene's own checks read bare,
        // the GPU's failures with their kind.
        const ErrorKind kind = set.error().kind();
        const bool own_check = kind == ErrorKind::InvalidArgument || kind == ErrorKind::Unsupported;
        raise_as(PyExc_RuntimeError, set.error(), own_check ? ErrorText::Bare : ErrorText::Display);
    }
    // The count comes from the scene's answer and not from the argument, so the caller sees what
    // the scene reports.
    return *set;
}

// The docstring of set_msaa_samples, after its text signature.

constexpr MethodDoc kSetMsaaSamplesDoc{
    "Set the multisample count and rebuild the render targets.",
    "samples: 1, 2, 4 or 8, as the device supports.",
    "The sample count now in force (int).",
    "RuntimeError: another count, one the device does not support, or a failed rebuild."};

// The signature text given to scene_method_doc is written by hand beside the pyb::arg list. A
// renamed argument or changed default has to be edited in both places, or help() will disagree
// with the real call.
void add_core_methods(SceneClass& cls) {
    cls.def("render_png", &render_png, pyb::arg("path"), pyb::arg("certificate") = pyb::none(),
            pyb::arg("cache") = pyb::none(),
            scene_method_doc("render_png", "path, certificate=None, cache=None",
                             "Render one frame and write it as a PNG file.\n\n"
                             "Args:\n    path: the file to write (str or os.PathLike).\n"
                             "    certificate: True to build the render certificate, a path to write it to; "
                             "None or False for none.\n"
                             "    cache: accepted and ignored.\n\n"
                             "Returns:\n    None.\n\n"
                             "Raises:\n    TypeError: a path of the wrong type.\n"
                             "    RuntimeError: a failed render, readback or file write.")
                .c_str());
    cls.def("render_rgba", &render_rgba, pyb::arg("certificate") = pyb::none(), pyb::arg("cache") = pyb::none(),
            scene_method_doc("render_rgba", "certificate=None, cache=None",
                             "Render one frame and return its pixels.\n\n"
                             "Args:\n    certificate: True to build the render certificate, a path to write it "
                             "to; None or False for none.\n"
                             "    cache: accepted and ignored.\n\n"
                             "Returns:\n    A uint8 array of shape (height, width, 4), RGBA.\n\n"
                             "Raises:\n    RuntimeError: a failed render or readback.")
                .c_str());
    // None of the six arguments has a default, so each call states the whole camera and nothing is
    // carried over from the previous one.
    cls.def("set_camera_look_at", &set_camera_look_at, pyb::arg("eye"), pyb::arg("target"), pyb::arg("up"),
            pyb::arg("fovy_deg"), pyb::arg("znear"), pyb::arg("zfar"),
            scene_method_doc("set_camera_look_at", "eye, target, up, fovy_deg, znear, zfar").c_str());
    cls.def("set_height_from_r32f", &set_height_from_r32f, pyb::arg("height_r32f"),
            scene_method_doc("set_height_from_r32f", "height_r32f").c_str());
    cls.def("set_msaa_samples", &set_msaa_samples, pyb::arg("samples"),
            scene_method_doc("set_msaa_samples", "samples", kSetMsaaSamplesDoc).c_str());
    cls.def("get_stats", &get_stats, scene_method_doc("get_stats", "").c_str());
    cls.def("debug_uniforms_f32", &debug_uniforms_f32, scene_method_doc("debug_uniforms_f32", "").c_str());
    // The name is copied into a std::string, which pybind11 turns into a Python str, so the result
    // does not depend on the scene staying alive.
    cls.def("debug_lut_format", [](const Scene& s) { return std::string(s.lut_format_name()); },
            scene_method_doc("debug_lut_format", "").c_str());
}

}  // namespace

// Registers add_core_methods the same way the other contribute functions in this namespace do,
// leaving the catalog untouched.
void contribute_scene_core(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    add_scene_methods(&add_core_methods);
}

}  // namespace qv::py::scene
