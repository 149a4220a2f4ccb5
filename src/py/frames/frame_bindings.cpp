// The Frame and HdrFrame classes: finished images handed back by renderers,
// read back from the GPU only when Python asks for pixels or a file.
#include "gpu/context/environment.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/frames/frame_objects.hpp"
#include "py/released_gil.hpp"

namespace qv::py::frames {

namespace {

// Shared by both classes below, so that their size properties keep the same order, width before
// height.
pyb::tuple size_tuple(std::uint32_t width, std::uint32_t height) { return pyb::make_tuple(width, height); }

}  // namespace

pyb::object frame_to_python(render::frames::Frame frame) { return pyb::cast(std::move(frame)); }
pyb::object hdr_frame_to_python(render::frames::HdrFrame frame) { return pyb::cast(std::move(frame)); }

pyb::object frame_type(pyb::module_& m) {
    // Built on the first call with the module given then; a later call returns this object without
    // looking at m.
    static pyb::object type = [&] {
        pyb::class_<render::frames::Frame> cls(m, "Frame", pyb::is_final(), "Frame()\n--\n\n");
        // Declared to return a pointer only to give pybind11 a factory signature; it raises every
        // time, so no Frame is ever made from Python this way.
        cls.def(pyb::init([]() -> render::frames::Frame* {
                    raise_exception(PyExc_RuntimeError, "Frame objects are constructed internally by quarvex");
                }),
                "__init__(self)\n--\n\n");
        cls.def_property_readonly("size", [](const render::frames::Frame& f) { return size_tuple(f.width(), f.height()); });
        cls.def("format", &render::frames::Frame::format_name, "format($self)\n--\n\n");
        cls.def(
            "save",
            [](const render::frames::Frame& f, const pyb::object& path) {
                const std::string text = str_path_argument(path, "path");
                // The deterministic mode is asked for at each call, not remembered by the Python
                // object. to_numpy and _repr_png_ pass the same flag, so the three outputs of a
                // frame are made under the same setting as long as the mode does not change
                // between calls.
                unwrap_frame(f.save(text, gpu::context::deterministic_mode()));
            },
            pyb::arg("path"), "save($self, path)\n--\n\n");
        cls.def(
            "to_numpy",
            [](const render::frames::Frame& f) {
                std::vector<std::uint8_t> bytes = unwrap_frame(f.to_rgba8(gpu::context::deterministic_mode()));
                // The vector is moved, not copied, into the array. The shape must account for each
                // byte: a frame 2 wide and 3 high has shape (3, 2, 4), which is 24 bytes.
                return owned_array(std::move(bytes), {f.height(), f.width(), 4});
            },
            "to_numpy($self)\n--\n\n");
        // Rich displays (notebooks) show a frame as the image `save` writes.
        cls.def(
            "_repr_png_",
            [](const render::frames::Frame& f) -> pyb::object {
                // Two outcomes are kept apart: a failure raises from unwrap_frame, while an empty
                // value becomes None, by which a rich display learns that there is no PNG for this
                // object.
                auto png = unwrap_frame(f.png_bytes(gpu::context::deterministic_mode()));
                if (!png) return pyb::none();
                // Python's bytes object copies the data, so the local buffer may end with this
                // call. The explicit length matters because PNG data contains zero bytes.
                return pyb::bytes(reinterpret_cast<const char*>(png->data()), png->size());
            },
            "_repr_png_($self)\n--\n\n");
        cls.def("__repr__", &render::frames::Frame::repr, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

pyb::object hdr_frame_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<render::frames::HdrFrame> cls(m, "HdrFrame", pyb::is_final(), "HdrFrame()\n--\n\n");
        cls.def(pyb::init([]() -> render::frames::HdrFrame* {
                    raise_exception(PyExc_RuntimeError, "HdrFrame objects are constructed internally by quarvex");
                }),
                "__init__(self)\n--\n\n");
        cls.def_property_readonly("size", [](const render::frames::HdrFrame& f) { return size_tuple(f.width(), f.height()); });
        cls.def(
            "to_numpy_f32",
            [](const render::frames::HdrFrame& f) {
                // The lambda is called on the spot to limit the guard's life to the readback: the
                // lock is back before unwrap_frame may raise and before the array is created.
                auto floats = [&] {
                    ReleasedGil unlocked;
                    return f.to_f32();
                }();
                // Four floats per pixel, rows first as in Frame.to_numpy.
                return owned_array(unwrap_frame(std::move(floats)), {f.height(), f.width(), 4});
            },
            "to_numpy_f32($self)\n--\n\n");
        cls.def(
            "save",
            [](const render::frames::HdrFrame& f, const pyb::object& path) {
                const std::string text = str_path_argument(path, "path");
                // The path is already a std::string here, so nothing owned by Python is touched
                // while the lock is released.
                auto saved = [&] {
                    ReleasedGil unlocked;
                    return f.save(text);
                }();
                // A failed save is raised only now, with the lock held again.
                unwrap_frame(std::move(saved));
            },
            pyb::arg("path"), "save($self, path)\n--\n\n");
        cls.def("__repr__", &render::frames::HdrFrame::repr, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

void contribute_frames(BindingCatalog& catalog) {
    // Only the builders' addresses are handed over; a class comes into being when its builder is
    // called with the module.
    catalog.add_class("AovFrame", &aov_frame_type);
    catalog.add_class("Frame", &frame_type);
    catalog.add_class("HdrFrame", &hdr_frame_type);
}

}  // namespace qv::py::frames
