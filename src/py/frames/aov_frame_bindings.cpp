// The AovFrame class: the auxiliary outputs of a terrain render, kept on the
// GPU until asked for as arrays, PNGs or one OpenEXR file with the beauty.
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/frames/frame_objects.hpp"
#include "py/released_gil.hpp"

namespace qv::py::frames {

namespace {

using render::frames::AovFrame;

// Runs a getter's readback with the interpreter lock released.
template <class Read>
auto unlocked(Read&& read) {
    // The guard is a local, so the lock is taken back only after read() has produced its result.
    // The callable must therefore touch no Python object; each caller below turns the native
    // result into an array, or raises its error, after this function has returned.
    ReleasedGil released;
    return read();
}

// The first line up to the -- marker follows CPython's text-signature form; the prose comes after
// the blank line.
constexpr const char* kSourceIdDoc =
    "source_id($self)\n--\n\n"
    "ZODIDUR: per-pixel VT source-id map as a `(H, W)` uint32 array.\n"
    "`0` is `SOURCE_ID_NONE` (no attribution); nonzero values are the\n"
    "stable ids recorded in the provenance manifest's `source_table`.";

}  // namespace

// Casting an rvalue makes pybind11 move the frame into the new instance, so the Python object owns
// it.
pyb::object aov_frame_to_python(AovFrame frame) { return pyb::cast(std::move(frame)); }

pyb::object aov_frame_type(pyb::module_& m) {
    // The initialiser runs on the first call. Later calls ignore m and get the same class object
    // back, so the type is registered with pybind11 only once.
    static pyb::object type = [&] {
        pyb::class_<AovFrame> cls(m, "AovFrame", pyb::is_final(), "AovFrame()\n--\n\n");
        // The factory raises before it returns a pointer, so calling the class from Python gives a
        // RuntimeError and no object. Instances come from aov_frame_to_python instead.
        cls.def(pyb::init([]() -> AovFrame* {
                    raise_exception(PyExc_RuntimeError, "AovFrame objects are constructed internally by quarvex");
                }),
                "__init__(self)\n--\n\n");
        // Width comes first here, while the arrays below put rows first: a frame whose size is
        // (640, 480) yields a depth array of shape (480, 640).
        cls.def_property_readonly("size", [](const AovFrame& f) { return pyb::make_tuple(f.width(), f.height()); });
        cls.def_property_readonly("has_albedo", &AovFrame::has_albedo);
        cls.def_property_readonly("has_normal", &AovFrame::has_normal);
        cls.def_property_readonly("has_depth", &AovFrame::has_depth);
        cls.def_property_readonly("has_source_id", &AovFrame::has_source_id);
        cls.def(
            "source_id",
            [](const AovFrame& f) {
                auto ids = unlocked([&] { return f.source_id(); });
                // Unwrapping waits until the lock is held again, because a failed readback raises
                // a Python exception here. There is one id per pixel, hence no channel axis.
                return owned_array(unwrap_frame(std::move(ids)), {f.height(), f.width()});
            },
            kSourceIdDoc);
        cls.def(
            "albedo",
            [](const AovFrame& f) {
                auto rgb = unlocked([&] { return f.albedo(); });
                // Three values per pixel, so a 640 by 480 frame gives shape (480, 640, 3).
                return owned_array(unwrap_frame(std::move(rgb)), {f.height(), f.width(), 3});
            },
            "albedo($self)\n--\n\n");
        cls.def(
            "normal",
            [](const AovFrame& f) {
                auto rgb = unlocked([&] { return f.normal(); });
                return owned_array(unwrap_frame(std::move(rgb)), {f.height(), f.width(), 3});
            },
            "normal($self)\n--\n\n");
        cls.def(
            "depth",
            [](const AovFrame& f) {
                auto depth = unlocked([&] { return f.depth(); });
                return owned_array(unwrap_frame(std::move(depth)), {f.height(), f.width()});
            },
            "depth($self)\n--\n\n");
        // The path is converted while the call's arguments are evaluated, so a refused path raises
        // before the native save starts. The normal and depth savers work the same way.
        cls.def(
            "save_albedo",
            [](const AovFrame& f, const pyb::object& path) { unwrap_frame(f.save_albedo(str_path_argument(path, "path"))); },
            pyb::arg("path"), "save_albedo($self, path)\n--\n\n");
        cls.def(
            "save_normal",
            [](const AovFrame& f, const pyb::object& path) { unwrap_frame(f.save_normal(str_path_argument(path, "path"))); },
            pyb::arg("path"), "save_normal($self, path)\n--\n\n");
        cls.def(
            "save_depth",
            [](const AovFrame& f, const pyb::object& path) { unwrap_frame(f.save_depth(str_path_argument(path, "path"))); },
            pyb::arg("path"), "save_depth($self, path)\n--\n\n");
        cls.def(
            "save_all",
            [](const AovFrame& f, const pyb::object& output_dir, const pyb::object& base_name) {
                // Both texts are converted before anything is saved, the directory first: if both
                // are bad, the error is about output_dir.
                const std::string dir = str_path_argument(output_dir, "output_dir");
                const std::string base = text_argument(base_name, "base_name");
                unwrap_frame(f.save_all(dir, base));
            },
            pyb::arg("output_dir"), pyb::arg("base_name"), "save_all($self, output_dir, base_name)\n--\n\n");
        cls.def(
            "save_exr",
            [](const AovFrame& f, const pyb::object& path, const pyb::object& beauty_frame) {
                const std::string text = str_path_argument(path, "path");
                // The beauty image must be the wrapped Frame class. It is checked after the path
                // and before the save, so a wrong object stops the call with no native save begun.
                const auto& beauty = instance_argument<render::frames::Frame>(beauty_frame, "beauty_frame", "Frame");
                unwrap_frame(f.save_exr(text, beauty));
            },
            pyb::arg("path"), pyb::arg("beauty_frame"), "save_exr($self, path, beauty_frame)\n--\n\n");
        cls.def("__repr__", &AovFrame::repr, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace qv::py::frames
