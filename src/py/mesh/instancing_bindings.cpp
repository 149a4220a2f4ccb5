// Instancing a mesh by a list of row-major 4 x 4 transforms: on the CPU into
// one mesh, and on the GPU into an offscreen RGBA8 image.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "mesh/instancing/cpu_instancing.hpp"
#include "render/mesh_render/instanced_offscreen.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/certified_render.hpp"
#include "py/exceptions.hpp"
#include "py/mesh/mesh_dict.hpp"

namespace qv::py::mesh {
namespace {

// Exactly float32 arrays, in any memory layout.
using TransformArray = pyb::array_t<float, 0>;

// No dimension count is passed here, so the callers check the shape themselves, with their own
// messages.
TransformArray transforms_argument(const pyb::handle& value, const char* name) {
    return typed_array_argument<float>(value, name);
}

// Python lists each transform row by row; the engine keeps it column-major.
std::vector<foundation::math::Mat4> read_transforms(const TransformArray& array) {
    // Callers have to check for 16 columns first, because the view reads without bounds checks. An
    // array of shape (0, 16) gives an empty list.
    const auto view = array.unchecked<2>();
    std::vector<foundation::math::Mat4> transforms(static_cast<std::size_t>(view.shape(0)));
    for (pyb::ssize_t row = 0; row < view.shape(0); ++row)
        for (int k = 0; k < 16; ++k) transforms[row].at(k / 4, k % 4) = view(row, k);
    return transforms;
}

// The mesh and transforms names are passed in so that conversion errors use the names of the
// Python function's own parameters.
pyb::dict instance_on_cpu(const pyb::object& mesh_value, const pyb::object& transforms_value,
                          const char* mesh_name, const char* transforms_name) {
    const pyb::dict mesh_dict = dict_argument(mesh_value, mesh_name);
    const TransformArray transforms = transforms_argument(transforms_value, transforms_name);
    // The number of dimensions has to be checked before shape(1) is read, because asking a
    // one-dimensional array for its second extent raises a different error.
    if (transforms.ndim() != 2) throw pyb::value_error("transforms must be 2D (N,16)");
    if (transforms.shape(1) != 16) throw pyb::value_error("transforms must have shape (N,16) row-major 4x4");
    // The mesh arrays are read once the transforms have passed their checks, so a wrong transform
    // shape is reported without copying the mesh.
    const qv::mesh::TriangleMesh base = mesh_from_python_dict(mesh_dict);
    return mesh_to_python(qv::mesh::instancing::instance_mesh(base, read_transforms(transforms)));
}

// Starts from the engine's defaults and overwrites just the settings named in the dict, so
// {"roughness": 0.3} leaves the other values at their defaults. Entries are read in the dict's
// order, and the first bad one raises.
render::mesh_render::PbrMeshSettings read_pbr_settings(const pyb::dict& settings) {
    render::mesh_render::PbrMeshSettings pbr = render::mesh_render::default_pbr_mesh_settings();
    for (const auto& [key_handle, value] : settings) {
        const std::string key = text_argument(key_handle, "pbr key");
        if (key == "metallic") {
            pbr.material.metallic = float_argument(value, "metallic");
        } else if (key == "roughness") {
            pbr.material.roughness = float_argument(value, "roughness");
        } else if (key == "base_color") {
            // Asks for four items, which the loop below relies on when it indexes them.
            const std::vector<pyb::object> items = sequence_argument(value, "base_color", 4);
            for (std::size_t i = 0; i < 4; ++i) pbr.material.base_color[i] = float_argument(items[i], "base_color");
        } else if (key == "sun_color") {
            pbr.sun_color = float3_argument(value, "sun_color");
        } else if (key == "environment") {
            pbr.environment = float3_argument(value, "environment");
        } else {
            // Refusing unknown keys makes a misspelt setting such as "roughnes" an error instead
            // of a render with the default value.
            throw pyb::value_error("unknown PBR mesh setting: " + key);
        }
    }
    return pbr;
}

// Argument types are converted before certified_render is entered. Sizes, the transforms' shape
// and the contents of the two dicts are checked inside it, so those failures count as failures of
// the capture.
pyb::array_t<std::uint8_t> render_instances(const pyb::object& width_value, const pyb::object& height_value,
                                            const pyb::object& mesh_value, const pyb::object& transforms_value,
                                            const pyb::object& certificate, const pyb::object& /*cache*/,
                                            const pyb::object& pbr_value) {
    const std::uint32_t width = u32_argument(width_value, "width");
    const std::uint32_t height = u32_argument(height_value, "height");
    const pyb::dict mesh_dict = dict_argument(mesh_value, "mesh");
    const TransformArray transforms = transforms_argument(transforms_value, "transforms");
    // None and an empty dict stay distinct: None hands the renderer no settings, while {} hands it
    // the default ones.
    std::optional<pyb::dict> pbr_dict;
    if (!pbr_value.is_none()) pbr_dict = dict_argument(pbr_value, "pbr");

    // Every failure inside abandons the capture.
    const render::mesh_render::RgbaImage image =
        certified_render({.label = "geometry_instance_mesh_gpu_render_py"}, certificate, [&] {
            if (width == 0 || height == 0) throw pyb::value_error("image dimensions must be positive");
            // The || stops at the first true test, so shape(1) is read just for two-dimensional
            // arrays.
            if (transforms.ndim() != 2 || transforms.shape(1) != 16)
                throw pyb::value_error("transforms must be 2D of shape (N,16) row-major 4x4");
            const qv::mesh::TriangleMesh mesh = mesh_from_python_dict(mesh_dict);
            std::optional<render::mesh_render::PbrMeshSettings> pbr;
            if (pbr_dict) pbr = read_pbr_settings(*pbr_dict);
            // This follows the shape check above, which read_transforms depends on.
            const std::vector<foundation::math::Mat4> matrices = read_transforms(transforms);
            return unwrap(render::mesh_render::render_instanced_mesh(width, height, mesh, matrices, pbr));
        });

    // The array is laid out as (height, width, 4), matching rows of RGBA pixels: in an image 2
    // pixels wide, the pixel at row 1, column 0 starts at byte (1 * 2 + 0) * 4 = 8.
    pyb::array_t<std::uint8_t> pixels({static_cast<pyb::ssize_t>(height), static_cast<pyb::ssize_t>(width),
                                       static_cast<pyb::ssize_t>(4)});
    // The copy is sized by image.pixels, so the renderer has to deliver exactly height * width * 4
    // bytes to fill the array without running past it.
    std::copy(image.pixels.begin(), image.pixels.end(), pixels.mutable_data());
    return pixels;
}

// Hands the catalog a function that builds the Python function once it is given a module. The
// three text arguments are captured as pointers, not copied, so they have to outlive the catalog's
// use of them; string literals do.
template <class F, class... Extra>
void add_documented(BindingCatalog& catalog, const char* name, const char* params, const char* prose, F fn,
                    Extra... extra) {
    catalog.add_function(name, [=](pyb::module_& m) {
        // The string from signature_doc is a temporary that lasts until this expression ends, long
        // enough for cpp_function to take its own copy of the text.
        return pyb::cpp_function(fn, pyb::name(name), pyb::scope(m), extra...,
                                 pyb::doc(signature_doc(name, params, prose).c_str()));
    });
}

}  // namespace

void contribute_mesh_instancing(BindingCatalog& catalog) {
    add_documented(
        catalog, "geometry_instance_mesh_py", "mesh, transforms",
        "Instance a base mesh by a list of 4x4 row-major transforms.",
        [](const pyb::object& mesh, const pyb::object& transforms) {
            return instance_on_cpu(mesh, transforms, "mesh", "transforms");
        },
        pyb::arg("mesh"), pyb::arg("transforms"));
    add_documented(
        catalog, "geometry_instance_mesh_gpu_py", "mesh, transforms",
        "Experimental GPU instancing entry point (feature-gated).\n"
        "Currently delegates to CPU instancing until the hardware path is implemented.",
        [](const pyb::object& mesh, const pyb::object& transforms) {
            // Runs the same code as geometry_instance_mesh_py, so equal inputs give equal meshes
            // and the same errors.
            return instance_on_cpu(mesh, transforms, "mesh", "transforms");
        },
        pyb::arg("mesh"), pyb::arg("transforms"));
    add_documented(
        catalog, "geometry_instance_mesh_gpu_stub_py", "_mesh, _transforms",
        "Stub for GPU instancing (draw indirect) path.\nReturns False to indicate CPU fallback should be used.",
        [](const pyb::object& mesh, const pyb::object& transforms) {
            // Both results are discarded; the calls are made for their type checks, so an argument
            // of the wrong type raises instead of returning False.
            dict_argument(mesh, "_mesh");
            transforms_argument(transforms, "_transforms");
            return false;
        },
        pyb::arg("_mesh"), pyb::arg("_transforms"));
    // The three trailing arguments default to None, so a plain render needs just the size, the
    // mesh and the transforms.
    add_documented(catalog, "geometry_instance_mesh_gpu_render_py",
                   "width, height, mesh, transforms, certificate=None, cache=None, pbr=None",
                   "Render an instanced mesh to RGBA8 using GPU instancing (feature-gated).", &render_instances,
                   pyb::arg("width"), pyb::arg("height"), pyb::arg("mesh"), pyb::arg("transforms"),
                   pyb::arg("certificate") = pyb::none(), pyb::arg("cache") = pyb::none(),
                   pyb::arg("pbr") = pyb::none());
}

}  // namespace qv::py::mesh
