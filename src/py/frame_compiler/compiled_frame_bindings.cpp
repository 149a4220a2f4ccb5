// The CompiledFrame class and the functions frame_seed, compile_frame and
// render_compiled_frame. A CompiledFrame is immutable and comes only from
// compile_frame or CompiledFrame.from_json; while it lives, its text is
// booked against the host-visible memory budget.
#include <pybind11/numpy.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "terrain/frame_compiler/compiled_frame.hpp"
#include "terrain/frame_compiler/frame_seed.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py::frame_compiler {

namespace {

using qv::terrain::frame_compiler::CompiledFrame;

constexpr const char* kRenderProse =
    "Hash an already-rendered RGBA frame into its VIDOVEZ provenance record.\n"
    "\n"
    "Outside RERORU's render-certificate scope: this executes no rendering. It\n"
    "binds pixels produced by a certified render (`MapScene.render`) to the\n"
    "compiled frame that drove them, and returns the canonical JSON record.";

// Failures of compiled frames reach Python as ValueError with their whole
// text (a parse failure followed by the reader's message), a refused budget
// included.
template <class T>
T value_or_raise(Result<T>&& result) {
    // `raise_as` does not return, so the value below is taken only from a successful result.
    // Running out of memory is the one failure that does not become ValueError: it stays
    // MemoryError.
    if (!result) raise_as(PyExc_ValueError, result.error(), ErrorText::Full);
    return std::move(result).value();
}

// Writes the shape for error messages: an array of 480 rows, 640 columns and 3 channels gives
// "[480, 640, 3]", and one without axes gives "[]".
std::string frame_shape_text(const pyb::array& array) {
    std::string text = "[";
    for (pyb::ssize_t i = 0; i < array.ndim(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(array.shape(i));
    }
    return text + "]";
}

std::uint64_t frame_seed(const pyb::object& base_seed, const pyb::object& frame_index) {
    const std::uint64_t base = u64_argument(base_seed, "base_seed");
    const std::uint64_t index = u64_argument(frame_index, "frame_index");
    return qv::terrain::frame_compiler::frame_seed(base, index);
}

// Arguments are converted in parameter order, so when several are bad the first one is reported.
// The frame is returned by value and pybind11 moves it into a new Python object, which works only
// once the CompiledFrame class is registered.
CompiledFrame compile_frame(const pyb::object& frame_index, const pyb::object& base_seed, const pyb::object& samples,
                            const pyb::object& camera_json, const pyb::object& scene_json) {
    const std::uint64_t index = u64_argument(frame_index, "frame_index");
    const std::uint64_t base = u64_argument(base_seed, "base_seed");
    const std::uint32_t sample_count = u32_argument(samples, "samples");
    const std::string camera = text_argument(camera_json, "camera_json");
    const std::string scene = text_argument(scene_json, "scene_json");
    return value_or_raise(CompiledFrame::compile_texts(index, base, sample_count, camera, scene));
}

std::string render_compiled_frame(const pyb::object& compiled_frame, const pyb::object& rgba) {
    // Borrowed from the Python object, which the caller's argument keeps alive for the whole call.
    const CompiledFrame& frame = instance_argument<CompiledFrame>(compiled_frame, "compiled_frame", "CompiledFrame");
    const auto pixels = typed_array_argument<std::uint8_t>(rgba, "rgba", 3);
    if (pixels.shape(2) != 4) {
        throw pyb::value_error("render_compiled_frame expects a (H, W, 4) uint8 array, got shape " +
                               frame_shape_text(pixels));
    }
    const pyb::ssize_t height = pixels.shape(0);
    const pyb::ssize_t width = pixels.shape(1);
    // Stays empty for a frame with no rows or no columns: a (0, 640, 4) array skips the stride
    // check and is recorded as zero bytes of pixels.
    std::string_view bytes;
    if (height != 0 && width != 0) {
        // Hashed in memory order, so the memory must be the rows themselves;
        // the stride of an axis of length 1 does not matter.
        const bool packed = (height == 1 || pixels.strides(0) == width * 4) &&
                            (width == 1 || pixels.strides(1) == 4) && pixels.strides(2) == 1;
        // For example, a 640-wide frame needs a row stride of 2560 bytes. Its left half, taken as
        // a slice, is 320 wide and needs 1280 but still has 2560, so it is refused; the caller has
        // to pass a contiguous copy.
        if (!packed) throw pyb::value_error("render_compiled_frame requires a C-contiguous (H, W, 4) uint8 array");
        // A view of the array's own memory, not a copy, so `pixels` must stay alive until the
        // record is made. A frame of 2 rows and 3 columns gives 24 bytes.
        bytes = std::string_view(reinterpret_cast<const char*>(pixels.data()),
                                 static_cast<std::size_t>(height) * static_cast<std::size_t>(width) * 4);
    }
    return value_or_raise(qv::terrain::frame_compiler::pixel_provenance_record(frame, bytes));
}

// Builds the class on the first call and returns that same object afterwards, whichever module is
// passed, because pybind11 refuses to register one C++ type twice.
pyb::object compiled_frame_type(pyb::module_& m) {
    static pyb::object type = [&] {
        // No constructor: a frame is only ever compiled or re-validated.
        pyb::class_<CompiledFrame> cls(m, "CompiledFrame", pyb::is_final());
        cls.def_property_readonly("frame_index", [](const CompiledFrame& f) { return f.state().frame_index; },
                                  "The frame's index in its animation.");
        cls.def_property_readonly("base_seed", [](const CompiledFrame& f) { return f.state().base_seed; },
                                  "The animation's base seed.");
        cls.def_property_readonly("frame_seed", [](const CompiledFrame& f) { return f.state().frame_seed; },
                                  "The frame's own seed, frame_seed(base_seed, frame_index).");
        cls.def_property_readonly("samples",
                                  [](const CompiledFrame& f) { return f.state().samples; },
                                  "The samples per pixel the frame is rendered with.");
        // Each hash is the SHA-256 (hex) of that part's canonical JSON.
        static const std::pair<const char*, const char*> members[] = {
            {"camera_hash", "SHA-256 (hex) of the canonical camera state."},
            {"scene_hash", "SHA-256 (hex) of the canonical scene state."},
            {"label_set_hash", "SHA-256 (hex) of the frozen label set."},
            {"residency_hash", "SHA-256 (hex) of the virtual-texture page residency."},
            {"lod_hash", "SHA-256 (hex) of the clipmap levels of detail."},
            {"engine_revision", "The engine revision that compiled the frame."},
        };
        // Each name serves both as the Python attribute and as the key looked up in the frame's
        // payload, so renaming an entry changes both.
        for (const auto& entry : members) {
            const char* member = entry.first;
            // The getter keeps the pointer, not the text. This works because the names are string
            // literals, which last as long as the process. The lookup runs at each access and can
            // fail, in which case reading the attribute raises ValueError.
            cls.def_property_readonly(member, [member](const CompiledFrame& f) {
                return value_or_raise(f.payload_string(member));
            }, entry.second);
        }
        cls.def("to_json", [](const CompiledFrame& f) { return f.canonical_text(); },
                "to_json($self)\n--\n\n"
                "The frame's canonical JSON record.\n\n"
                "Returns:\n    A str; from_json of it gives an equal frame.");
        // Static because there is no frame to call it on yet. A failed check raises and returns no
        // object, so Python never holds a partly validated frame.
        cls.def_static(
            "from_json",
            [](const pyb::object& json) {
                const std::string text = text_argument(json, "json");
                return value_or_raise(CompiledFrame::from_canonical(text));
            },
            pyb::arg("json"),
            "from_json(json)\n--\n\n"
            "Rebuild a compiled frame from its canonical JSON, checking its schema, canonical form and hashes.\n\n"
            "Args:\n    json: the text to_json returned.\n\n"
            "Returns:\n    A CompiledFrame.\n\n"
            "Raises:\n    TypeError: json is not a str.\n"
            "    ValueError: text that is not a valid, unaltered compiled frame.");
        return pyb::object(cls);
    }();
    return type;
}

// Wraps `fn` in a builder that creates the Python function when it is given a module. The builder
// copies the pointers to the name, parameters and prose, not their characters, so these must be
// literals or other text that outlives the catalog.
template <class F, class... Args>
void add_function(BindingCatalog& catalog, const char* name, const char* params, const char* prose, F fn,
                  Args... args) {
    catalog.add_function(name, [=](pyb::module_& m) {
        // The argument names in `args` and those in `params` are separate lists: the first decides
        // which keywords are accepted, the second only what the docstring shows. The temporary doc
        // string lasts until the function is built, and pybind11 copies it.
        return pyb::cpp_function(fn, pyb::name(name), pyb::scope(m), args...,
                                 pyb::doc(signature_doc(name, params, prose).c_str()));
    });
}

}  // namespace

// The class goes in along with the functions that depend on it: `compile_frame` returns a
// CompiledFrame and `render_compiled_frame` accepts one, and pybind11 converts only types it has
// registered.
void contribute_compiled_frames(BindingCatalog& catalog) {
    using pyb::arg;
    catalog.add_class("CompiledFrame", &compiled_frame_type);
    add_function(catalog, "frame_seed", "base_seed, frame_index", "", &frame_seed, arg("base_seed"),
                 arg("frame_index"));
    add_function(catalog, "compile_frame", "frame_index, base_seed, samples, camera_json, scene_json", "",
                 &compile_frame, arg("frame_index"), arg("base_seed"), arg("samples"), arg("camera_json"),
                 arg("scene_json"));
    add_function(catalog, "render_compiled_frame", "compiled_frame, rgba", kRenderProse, &render_compiled_frame,
                 arg("compiled_frame"), arg("rgba"));
}

}  // namespace qv::py::frame_compiler
