// The IBL class: an HDR or OpenEXR environment map with its lighting
// settings. The GPU maps are built later, by the renderers that use it.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "render/lighting/gpu/ibl_from_file.hpp"
#include "render/lighting/gpu/ibl_wrapper.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/released_gil.hpp"

namespace qv::py::lighting {

namespace {

using render::lighting::IBL;

// CPython takes the text before the "--" line as the text signature when the docstring opens with
// the function's own name, so that first line must keep its exact shape. The defaults in it are
// plain text: the values really used are the pyb::arg defaults in ibl_type, and the two have to be
// changed together.
constexpr const char* kFromHdrDoc =
    "from_hdr(path, intensity=1.0, rotate_deg=0.0, quality=\"auto\")\n--\n\n"
    "Create IBL from HDR environment map\n"
    "\n"
    "Args:\n"
    "    path: Path to HDR file (.hdr, .rgbe, or .exr)\n"
    "    intensity: Light intensity multiplier (default: 1.0)\n"
    "    rotate_deg: Rotation in degrees (default: 0.0)\n"
    "    quality: Quality level: \"low\", \"medium\", \"high\", \"ultra\", or \"auto\" (default: \"auto\")\n"
    "\n"
    "Returns:\n"
    "    IBL object with prefiltered environment maps\n"
    "\n"
    "Note:\n"
    "    When quality=\"auto\", the tier is selected based on GPU type (iGPU -> Low, discrete -> High)";

// $self marks the bound first parameter, which inspect leaves out when it shows the signature of a
// bound method.
constexpr const char* kConfigureQualityDoc =
    "configure_quality($self, quality)\n--\n\n"
    "Configure IBL quality level\n"
    "\n"
    "Args:\n"
    "    quality: Quality level: \"low\", \"medium\", \"high\", or \"ultra\"\n"
    "\n"
    "Note:\n"
    "    This invalidates any cached GPU resources; they will be regenerated on next use.";

// A file that cannot be read is an OSError; refused settings are ValueErrors.
IBL from_hdr(const pyb::object& path_arg, const pyb::object& intensity_arg, const pyb::object& rotate_arg,
             const pyb::object& quality_arg) {
    // The parameters are plain Python objects, so pybind11 accepts anything and these helpers do
    // the converting. They run in signature order: if both path and quality are bad, the error is
    // about path. The results are C++ values, which the load can use without the GIL.
    const std::string path = text_path_argument(path_arg, "path");
    const float intensity = float_argument(intensity_arg, "intensity");
    const float rotation = float_argument(rotate_arg, "rotate_deg");
    const std::string quality = text_argument(quality_arg, "quality");
    // Reading a large file takes a while (a slow disk, a network share):
    // other Python threads run meanwhile. Nothing below touches Python.
    auto ibl = [&] {
        // The guard's scope is this lambda alone, so the GIL is held again before the result is
        // examined and a Python exception is raised.
        ReleasedGil unlocked;
        return render::lighting::ibl_from_file(path, intensity, rotation, quality);
    }();
    // This test has to come before unwrap, which would otherwise handle the Io kind like the other
    // errors.
    if (!ibl && ibl.error().kind() == ErrorKind::Io) raise_as(PyExc_OSError, ibl.error(), ErrorText::Bare);
    return unwrap(std::move(ibl), ErrorText::Bare);
}

void configure_quality(IBL& ibl, const pyb::object& quality_arg) {
    const std::string text = text_argument(quality_arg, "quality");
    // Both steps that can refuse the text come before the first write, so a refused quality leaves
    // the object unchanged.
    const render::lighting::QualityChoice choice = unwrap(render::lighting::quality_from_text(text, false), ErrorText::Bare);
    ibl.quality = choice.tier;
    ibl.quality_auto = false;
    // This replaces a resolution chosen earlier with set_base_resolution. A caller who wants both
    // has to configure the quality first.
    ibl.base_resolution = render::lighting::tier_base_resolution(choice.tier);
    ibl.clear_gpu_state();
}

std::string repr(const IBL& ibl) {
    // The widest float prints as 39 digits, a sign, a point and one decimal, 42 characters. Two of
    // those plus 25 characters of labels make 109, so 128 bytes hold the text and its terminator.
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "intensity=%.1f, rotation_deg=%.1f", static_cast<double>(ibl.intensity),
                  static_cast<double>(ibl.rotation_deg));
    return "IBL(path='" + ibl.path + "', " + numbers + ", quality='" +
           std::string(render::lighting::tier_lower_name(ibl.quality)) + "')";
}

// A property whose deletion is refused the way the other settings classes
// refuse it; read-only ones have no setter.
void add_property(pyb::class_<IBL>& cls, const char* name, pyb::cpp_function getter,
                  pyb::object setter = pyb::none(), const char* doc = "") {
    // property() given no deleter would refuse with Python's own wording, so a deleter that raises
    // is installed on read-only properties too.
    pyb::cpp_function deleter([](const pyb::object&) { throw pyb::attribute_error("can't delete attribute"); });
    pyb::object property = pyb::module_::import("builtins").attr("property");
    cls.attr(name) = property(getter, setter, deleter, doc);
}

pyb::object ibl_type(pyb::module_& m) {
    // The lambda runs on the first call only. Later calls return the same type object and ignore
    // their module argument.
    static pyb::object type = [&] {
        pyb::class_<IBL> cls(m, "IBL", pyb::is_final(), "Image-Based Lighting wrapper for Python");
        cls.def_static("from_hdr", &from_hdr, pyb::arg("path"), pyb::arg("intensity") = 1.0,
                       pyb::arg("rotate_deg") = 0.0, pyb::arg("quality") = "auto", kFromHdrDoc);

        add_property(cls, "path", pyb::cpp_function([](const IBL& ibl) { return ibl.path; }), pyb::none(),
                     "Get environment map path");
        add_property(cls, "intensity", pyb::cpp_function([](const IBL& ibl) { return ibl.intensity; }),
                     pyb::cpp_function(
                         [](IBL& ibl, const pyb::object& value) {
                             const float intensity = float_argument(value, "intensity");
                             // Conversion and check both finish before the assignment, so a
                             // refused value keeps the old intensity. Unlike a change of
                             // resolution, this does not call clear_gpu_state.
                             ibl.intensity = unwrap(render::lighting::checked_intensity(intensity), ErrorText::Bare);
                         },
                         pyb::doc("Set light intensity")),
                     "Get light intensity");
        add_property(cls, "rotation_deg", pyb::cpp_function([](const IBL& ibl) { return ibl.rotation_deg; }),
                     pyb::cpp_function(
                         [](IBL& ibl, const pyb::object& value) {
                             ibl.rotation_deg = float_argument(value, "rotation_deg");
                         },
                         pyb::doc("Set rotation in degrees")),
                     "Get rotation in degrees");
        add_property(cls, "quality",
                     pyb::cpp_function([](const IBL& ibl) { return std::string(render::lighting::tier_lower_name(ibl.quality)); }),
                     pyb::none(), "Get quality level as string");
        add_property(cls, "dimensions",
                     pyb::cpp_function([](const IBL& ibl) -> pyb::object {
                         // The image pointer can be empty, and this test keeps the next line from
                         // dereferencing it. Python then sees None instead of a (width, height)
                         // tuple.
                         if (!ibl.hdr_image) return pyb::none();
                         return pyb::make_tuple(ibl.hdr_image->width, ibl.hdr_image->height);
                     }),
                     pyb::none(), "Get HDR image dimensions");

        cls.def(
            "set_base_resolution",
            [](IBL& ibl, const pyb::object& resolution) {
                // Values below 16 are raised, not refused: 8 is stored as 16, while 512 stays 512.
                // The explicit template argument is needed because the literal is an int and
                // deduction would fail.
                ibl.base_resolution = std::max<std::uint32_t>(u32_argument(resolution, "resolution"), 16);
                ibl.clear_gpu_state();
            },
            pyb::arg("resolution"), "set_base_resolution($self, resolution)\n--\n\n");
        cls.def("base_resolution", [](const IBL& ibl) { return ibl.base_resolution; }, "base_resolution($self)\n--\n\n");
        cls.def(
            "set_cache_dir",
            [](IBL& ibl, const pyb::object& path) {
                // None, also the default, passes an empty optional, and cache_dir() reports an
                // empty optional as None.
                ibl.set_cache_folder(path.is_none() ? std::nullopt
                                                    : std::optional(text_path_argument(path, "path")));
            },
            pyb::arg("path") = pyb::none(), "set_cache_dir($self, path=None)\n--\n\n");
        cls.def(
            "cache_dir", [](const IBL& ibl) -> pyb::object {
                return ibl.cache_dir ? pyb::object(pyb::str(*ibl.cache_dir)) : pyb::none();
            },
            "cache_dir($self)\n--\n\n");
        cls.def("configure_quality", &configure_quality, pyb::arg("quality"), kConfigureQualityDoc);
        cls.def("__repr__", &repr, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

// The builder itself is handed over, not a finished type, because it needs the module to create
// the class in.
void contribute_ibl(BindingCatalog& catalog) { catalog.add_class("IBL", &ibl_type); }

}  // namespace qv::py::lighting
