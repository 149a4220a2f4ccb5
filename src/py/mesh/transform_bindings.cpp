// The whole-mesh transforms for Python: scale about a pivot, flip one axis,
// swap two axes, the bounds and centring. Each reads its own copy of the
// mesh dict (after the other arguments) and returns a new one; refusals are
// ValueError with the native message.
#include <pybind11/pybind11.h>

#include <optional>

#include "mesh/transforms/mesh_transforms.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/mesh/mesh_dict.hpp"

namespace qv::py::mesh {

namespace {

// A tuple of exactly three numbers (a list or another length: TypeError
// naming the argument), each narrowed to 32 bits.
qv::mesh::transforms::Axis3 transform_vector_argument(const pyb::handle& value, const char* name) {
    // The count of 3 passed here is what allows items[0] to items[2] to be read without a further
    // check.
    const std::vector<double> items = number_tuple_argument(value, name, 3);
    // Narrowing rounds to the nearest 32-bit value: a Python 0.1 becomes about 0.100000001, and
    // that is what the transform works with.
    return {static_cast<float>(items[0]), static_cast<float>(items[1]), static_cast<float>(items[2])};
}

// The same, None meaning the origin.
qv::mesh::transforms::Axis3 optional_point_argument(const pyb::handle& value, const char* name) {
    // None is tested first because the tuple reader accepts only a tuple; the pivot and the
    // centring target both rely on this default.
    if (value.is_none()) return {0.0f, 0.0f, 0.0f};
    return transform_vector_argument(value, name);
}

// The scaling is done in place on the native copy; the flag it yields tells the caller whether the
// winding was flipped.
pyb::tuple py_transform_scale(const pyb::object& mesh_value, const pyb::object& scale_value,
                              const pyb::object& pivot_value) {
    const pyb::dict dict = dict_argument(mesh_value, "mesh");
    const qv::mesh::transforms::Axis3 scale = transform_vector_argument(scale_value, "scale");
    const qv::mesh::transforms::Axis3 pivot = optional_point_argument(pivot_value, "pivot");
    // The mesh is converted last, so a bad scale or pivot is reported before the work of reading
    // the arrays, and before any fault inside the mesh.
    qv::mesh::TriangleMesh mesh = mesh_from_python_dict(dict);
    // This has to finish before mesh_to_python runs below, since it changes the mesh itself. On
    // refusal unwrap throws and no partly scaled mesh is returned.
    const bool flipped = unwrap(qv::mesh::transforms::scale_about_pivot(mesh, scale, pivot), ErrorText::Bare);
    return pyb::make_tuple(mesh_to_python(mesh), flipped);
}

// Mirrors the native copy along one axis, following the same order as the scale binding:
// arguments, then mesh, then transform.
pyb::tuple py_transform_flip_axis(const pyb::object& mesh_value, const pyb::object& axis_value) {
    const pyb::dict dict = dict_argument(mesh_value, "mesh");
    // Only the conversion to an unsigned integer happens here. The number is not compared with 2
    // in this function; flip_axis receives it as given and its refusal comes out through unwrap.
    const std::uint64_t axis = u64_argument(axis_value, "axis");
    qv::mesh::TriangleMesh mesh = mesh_from_python_dict(dict);
    unwrap(qv::mesh::transforms::flip_axis(mesh, axis), ErrorText::Bare);
    // The flag is a constant, not something flip_axis returned; it keeps the (mesh, flag) pair
    // that the scale and swap bindings also return.
    return pyb::make_tuple(mesh_to_python(mesh), true);
}

// The two axes are reported under their own names, axis_a before axis_b, so a caller can tell
// which one was not usable.
pyb::tuple py_transform_swap_axes(const pyb::object& mesh_value, const pyb::object& a_value,
                                  const pyb::object& b_value) {
    const pyb::dict dict = dict_argument(mesh_value, "mesh");
    const std::uint64_t a = u64_argument(a_value, "axis_a");
    const std::uint64_t b = u64_argument(b_value, "axis_b");
    qv::mesh::TriangleMesh mesh = mesh_from_python_dict(dict);
    // The flag comes from the native call: axes 0 and 2 give True, while 1 and 1 give False
    // because nothing is exchanged.
    const bool swapped = unwrap(qv::mesh::transforms::swap_axes(mesh, a, b), ErrorText::Bare);
    return pyb::make_tuple(mesh_to_python(mesh), swapped);
}

// Read-only, so it returns no mesh. The native call yields an optional rather than an error, which
// is why there is no unwrap here.
pyb::object py_transform_bounds(const pyb::object& mesh_value) {
    const qv::mesh::TriangleMesh mesh = mesh_from_python_dict(dict_argument(mesh_value, "mesh"));
    const std::optional<qv::mesh::transforms::MeshBounds> bounds = qv::mesh::transforms::mesh_bounds(mesh);
    // A mesh without positions has no box; None keeps that apart from a real box of zero size,
    // such as that of a single point.
    if (!bounds) return pyb::none();
    const auto& [lo, hi] = *bounds;
    // Widening to double is exact, so Python sees the stored 32-bit value: a bound of 0.1 shows as
    // 0.10000000149011612.
    return pyb::make_tuple(pyb::make_tuple(double{lo[0]}, double{lo[1]}, double{lo[2]}),
                           pyb::make_tuple(double{hi[0]}, double{hi[1]}, double{hi[2]}));
}

// Moves the bounds centre to the target, or to the origin when target is None.
pyb::tuple py_transform_center(const pyb::object& mesh_value, const pyb::object& target_value) {
    const pyb::dict dict = dict_argument(mesh_value, "mesh");
    const qv::mesh::transforms::Axis3 target = optional_point_argument(target_value, "target");
    qv::mesh::TriangleMesh mesh = mesh_from_python_dict(dict);
    // The returned centre is the one before the move. With centre (2, 0, 0) and no target the mesh
    // shifts by (-2, 0, 0); passing (2, 0, 0) as the target of a second call moves it back, up to
    // rounding.
    const qv::mesh::transforms::Axis3 centre = unwrap(qv::mesh::transforms::center_mesh(mesh, target), ErrorText::Bare);
    return pyb::make_tuple(mesh_to_python(mesh),
                           pyb::make_tuple(double{centre[0]}, double{centre[1]}, double{centre[2]}));
}

}  // namespace

// The parameter text in each entry is written by hand and must agree with the arg names and
// defaults beside it, because pybind11's generated signatures are switched off during
// registration.
void contribute_mesh_transforms(BindingCatalog& catalog) {
    using pyb::arg;
    // The None default is passed on as a Python object and becomes the origin in
    // optional_point_argument.
    add_documented_function(catalog, "geometry_transform_scale_py", "mesh, scale, pivot=None",
                            "Scale a mesh about a pivot; returns (mesh, winding_flipped).", &py_transform_scale,
                            arg("mesh"), arg("scale"), arg("pivot") = pyb::none());
    add_documented_function(catalog, "geometry_transform_flip_axis_py", "mesh, axis",
                            "Mirror a mesh along one axis (0 x, 1 y, 2 z); returns (mesh, True).",
                            &py_transform_flip_axis, arg("mesh"), arg("axis"));
    add_documented_function(catalog, "geometry_transform_swap_axes_py", "mesh, axis_a, axis_b",
                            "Swap two axes of a mesh; returns (mesh, whether the axes differed).",
                            &py_transform_swap_axes, arg("mesh"), arg("axis_a"), arg("axis_b"));
    add_documented_function(catalog, "geometry_transform_bounds_py", "mesh",
                            "Axis-aligned bounds ((min x, y, z), (max x, y, z)) of a mesh, or None without positions.",
                            &py_transform_bounds, arg("mesh"));
    // As with the pivot, leaving out target means the origin, so the plain call centres the mesh
    // there.
    add_documented_function(catalog, "geometry_transform_center_py", "mesh, target=None",
                            "Move a mesh so that its bounds centre lands on target; returns (mesh, old centre).",
                            &py_transform_center, arg("mesh"), arg("target") = pyb::none());
}

}  // namespace qv::py::mesh
