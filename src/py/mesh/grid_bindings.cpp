// Vertex grids and uv unwraps for Python. grid_generate returns its arrays
// directly (positions, uvs, indices) and refuses bad sizes with
// RuntimeError; the unwraps return a copy of the mesh dict with new uvs.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "mesh/grids/uv_unwrap.hpp"
#include "mesh/grids/vertex_grid.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/mesh/mesh_dict.hpp"

namespace qv::py::mesh {

namespace {

// A str lower-cased as Python does it (full Unicode case mapping), None
// meaning "center"; the names are matched afterwards, once the spacing has
// been converted as well.
std::string grid_origin_name_argument(const pyb::handle& value) {
    // None is handled first because it has no lower() method.
    if (value.is_none()) return "center";
    // The result is discarded: this call makes a value that is not a str fail with an error naming
    // "origin" before lower() is looked up on it. The second call converts the lowered object to a
    // C++ string.
    text_argument(value, "origin");
    return text_argument(value.attr("lower")(), "origin");
}

// "center"; "min", "mincorner" or "origin" for a grid starting at the
// origin; nothing for any other name.
std::optional<qv::mesh::grids::GridOrigin> grid_origin_by_name(const std::string& name) {
    if (name == "center") return qv::mesh::grids::GridOrigin::Center;
    if (name == "min" || name == "mincorner" || name == "origin") return qv::mesh::grids::GridOrigin::Min;
    return std::nullopt;
}

// Keeps the grid's refusals on RuntimeError, where pyb::value_error would give ValueError. Being
// noreturn, it also tells the compiler that *origin is reached only with a value.
[[noreturn]] void raise_vertex_grid_refusal(const char* message) {
    raise_exception(PyExc_RuntimeError, message);
}

// Works in two stages: the four arguments are converted first, then their values are judged, sizes
// before the origin name. With nx = 1 and origin = "left" the caller hears about the size; with a
// spacing of the wrong type, about the spacing.
pyb::tuple py_grid_generate(const pyb::object& nx_value, const pyb::object& nz_value, const pyb::object& spacing_value,
                            const pyb::object& origin_value) {
    const std::uint32_t nx = u32_argument(nx_value, "nx");
    const std::uint32_t nz = u32_argument(nz_value, "nz");
    const auto spacing = pair_argument<float>(spacing_value, "spacing",
                                              [](const pyb::handle& item) { return float_argument(item, "spacing"); });
    const std::string origin_name = grid_origin_name_argument(origin_value);
    // Two vertices in both directions are the least that enclose a cell, so a 2 x 2 grid is the
    // smallest accepted.
    if (nx < 2 || nz < 2) raise_vertex_grid_refusal("nx and nz must be >= 2");
    const std::optional<qv::mesh::grids::GridOrigin> origin = grid_origin_by_name(origin_name);
    if (!origin) raise_vertex_grid_refusal("origin must be 'center' or 'min'");
    Result<qv::mesh::TriangleMesh> made = qv::mesh::grids::grid_generate(nx, nz, spacing, *origin);
    if (!made.ok()) raise_as(PyExc_RuntimeError, made.error(), ErrorText::Bare);
    // This reference points into made, which has to outlive the copying below.
    const qv::mesh::TriangleMesh& grid = *made;

    const auto count = static_cast<pyb::ssize_t>(grid.vertex_count());
    // New arrays are not zeroed, so the loop has to write each element: three per row here and two
    // per row in uvs.
    pyb::array_t<float> positions({count, pyb::ssize_t{3}});
    pyb::array_t<float> uvs({count, pyb::ssize_t{2}});
    auto p = positions.mutable_unchecked<2>();
    auto t = uvs.mutable_unchecked<2>();
    for (pyb::ssize_t i = 0; i < count; ++i) {
        for (pyb::ssize_t c = 0; c < 3; ++c) p(i, c) = grid.positions[static_cast<std::size_t>(i)][c];
        for (pyb::ssize_t c = 0; c < 2; ++c) t(i, c) = grid.uvs[static_cast<std::size_t>(i)][c];
    }
    // Indices go out as one flat array, three entries to a triangle, and not as (M, 3). The new
    // array is contiguous, which lets a plain copy fill it.
    pyb::array_t<std::uint32_t> indices(static_cast<pyb::ssize_t>(grid.indices.size()));
    std::copy(grid.indices.begin(), grid.indices.end(), indices.mutable_data());
    return pyb::make_tuple(positions, uvs, indices);
}

// The axis is converted before the mesh arrays are read, so an axis of the wrong type is reported
// ahead of a bad array. None selects axis 2.
pyb::dict py_uv_planar_unwrap(const pyb::object& mesh_value, const pyb::object& axis_value) {
    const pyb::dict dict = dict_argument(mesh_value, "mesh");
    const std::uint64_t axis = axis_value.is_none() ? 2 : u64_argument(axis_value, "axis");
    qv::mesh::TriangleMesh mesh = mesh_from_python_dict(dict);
    // The unwrap works in place on the C++ copy. The input dict keeps its own uvs, and the new
    // ones appear in the returned dict.
    qv::mesh::grids::uv_planar_unwrap(mesh, axis);
    return mesh_to_python(mesh);
}

// Takes the same copy, unwrap and convert path as the planar version, with no further argument to
// check.
pyb::dict py_uv_spherical_unwrap(const pyb::object& mesh_value) {
    qv::mesh::TriangleMesh mesh = mesh_from_python_dict(dict_argument(mesh_value, "mesh"));
    qv::mesh::grids::uv_spherical_unwrap(mesh);
    return mesh_to_python(mesh);
}

}  // namespace

void contribute_mesh_grids(BindingCatalog& catalog) {
    using pyb::arg;
    // The text shows origin='center' while the bound default is None; the two agree because
    // grid_origin_name_argument turns None into "center".
    add_documented_function(catalog, "grid_generate", "nx, nz, spacing=(1.0,1.0), origin='center'",
                            "A flat nx x nz vertex grid in the xz plane as (positions, uvs, indices); spacing is "
                            "required, origin 'center' or 'min'.",
                            &py_grid_generate, arg("nx"), arg("nz"), arg("spacing"), arg("origin") = pyb::none());
    add_documented_function(catalog, "uv_planar_unwrap_py", "mesh, axis=None",
                            "A copy of a mesh dict with uvs projected along an axis (0 x, 1 y, 2 or None z) onto "
                            "its bounding box.",
                            &py_uv_planar_unwrap, arg("mesh"), arg("axis") = pyb::none());
    add_documented_function(catalog, "uv_spherical_unwrap_py", "mesh",
                            "A copy of a mesh dict with uvs projected onto a sphere around its bounding box's centre.",
                            &py_uv_spherical_unwrap, arg("mesh"));
}

}  // namespace qv::py::mesh
