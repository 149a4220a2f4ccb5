// Meshes along a path for Python: ribbons, thick polylines and tubes, each
// from an (N, 3) float32 array of points read through its strides, as a
// mesh dict. Floats are narrowed to 32 bits; an unset join style is
// "miter" and an unset miter limit 4.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "mesh/paths/ribbon.hpp"
#include "mesh/paths/tube.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/mesh/mesh_dict.hpp"

namespace qv::py::mesh {

namespace {

// A float32 array of two dimensions (else TypeError naming `path`) whose
// rows, of 3 columns exactly, are the points; a path longer than the
// limit is refused before it is copied.
std::vector<qv::mesh::paths::PathPoint> path_points_argument(const pyb::handle& value) {
    const auto array = typed_array_argument<float>(value, "path", 2);
    // The column count has to be settled before the unchecked view is used: that view does no
    // bounds checks, so with two columns view(r, 2) would read outside the row.
    if (array.shape(1) != 3) throw pyb::value_error("path must have shape (N, 3)");
    // A path of exactly kMaxPathPoints rows is accepted. There is no lower limit here, so an empty
    // or one-point path goes on to the generator.
    if (static_cast<std::size_t>(array.shape(0)) > qv::mesh::paths::kMaxPathPoints)
        throw pyb::value_error("path must have at most " + std::to_string(qv::mesh::paths::kMaxPathPoints) + " points");
    // The view applies the array's strides, so path[::-1] gives the points in reverse order and a
    // column slice of a wider array gives just the selected columns, without an intermediate NumPy
    // copy.
    const auto view = array.unchecked<2>();
    std::vector<qv::mesh::paths::PathPoint> points(static_cast<std::size_t>(view.shape(0)));
    for (pyb::ssize_t r = 0; r < view.shape(0); ++r)
        points[static_cast<std::size_t>(r)] = {view(r, 0), view(r, 1), view(r, 2)};
    return points;
}

// Only None selects "miter". Other text, an empty string included, is returned as given and is not
// compared with a list of known styles here.
std::string path_join_style_argument(const pyb::handle& value) {
    return optional_text_argument(value, "join_style").value_or("miter");
}

// A limit of 0 is not treated as unset: it is converted and passed on, and only None gives 4.
float path_miter_limit_argument(const pyb::handle& value) {
    return value.is_none() ? 4.0f : float_argument(value, "miter_limit");
}

// A one-dimensional uint8 array, read in element order whatever its
// strides.
std::vector<std::uint8_t> path_join_codes_argument(const pyb::handle& value) {
    // None and an array of length 0 give the same empty vector, so the generator cannot tell them
    // apart.
    if (value.is_none()) return {};
    const auto array = typed_array_argument<std::uint8_t>(value, "join_styles", 1);
    const auto view = array.unchecked<1>();
    // The length follows the array alone; it is not compared with the number of path points here.
    std::vector<std::uint8_t> codes(static_cast<std::size_t>(view.shape(0)));
    for (pyb::ssize_t i = 0; i < view.shape(0); ++i) codes[static_cast<std::size_t>(i)] = view(i);
    return codes;
}

// Arguments are converted in signature order except that the path comes first in full, with its
// points copied, so a bad path is reported before a bad width. Both the single join style and the
// per-element codes go into the style, and the generator decides between them. Its result is used
// directly, without the unwrap that the other two generators need.
pyb::dict py_generate_ribbon(const pyb::object& path_value, const pyb::object& width_start_value,
                             const pyb::object& width_end_value, const pyb::object& join_style_value,
                             const pyb::object& miter_limit_value, const pyb::object& join_codes_value) {
    const std::vector<qv::mesh::paths::PathPoint> path = path_points_argument(path_value);
    qv::mesh::paths::RibbonStyle style;
    style.width_start = float_argument(width_start_value, "width_start");
    style.width_end = float_argument(width_end_value, "width_end");
    // The text stays in a named local that lives until the function returns, so it is valid during
    // generate_ribbon whether the style copies it or merely refers to it. Assigning the helper's
    // temporary directly would not give that assurance. The codes below are held the same way.
    const std::string join_style = path_join_style_argument(join_style_value);
    style.join_style = join_style;
    style.miter_limit = path_miter_limit_argument(miter_limit_value);
    const std::vector<std::uint8_t> codes = path_join_codes_argument(join_codes_value);
    style.join_codes = codes;
    return mesh_to_python(qv::mesh::paths::generate_ribbon(path, style));
}

// Takes one width for the whole path, where the ribbon takes a start and an end. The join style
// and miter limit share the ribbon's helpers, so both functions have the same defaults; there are
// no per-element codes.
pyb::dict py_generate_thick_polyline(const pyb::object& path_value, const pyb::object& width_value,
                                     const pyb::object& depth_offset_value, const pyb::object& join_style_value,
                                     const pyb::object& miter_limit_value) {
    const std::vector<qv::mesh::paths::PathPoint> path = path_points_argument(path_value);
    const float width = float_argument(width_value, "width_world");
    // None means no offset. The parameter is optional only in this function, so the default stands
    // here and not in a helper.
    const float depth_offset = depth_offset_value.is_none() ? 0.0f : float_argument(depth_offset_value, "depth_offset");
    const std::string join_style = path_join_style_argument(join_style_value);
    const float miter_limit = path_miter_limit_argument(miter_limit_value);
    // The generator can refuse its input. Bare raises the library's message without the "[Render]
    // Render error:" style of label that the file bindings keep.
    return mesh_to_python(unwrap(qv::mesh::paths::generate_thick_polyline(path, width, depth_offset, join_style, miter_limit),
                                 ErrorText::Bare));
}

// None of the five arguments has a default, and None is not treated as unset: it goes to the
// converter like any other value. Radii and the segment count are only converted here, so their
// permitted ranges are up to generate_tube.
pyb::dict py_generate_tube(const pyb::object& path_value, const pyb::object& radius_start_value,
                           const pyb::object& radius_end_value, const pyb::object& segments_value,
                           const pyb::object& cap_ends_value) {
    const std::vector<qv::mesh::paths::PathPoint> path = path_points_argument(path_value);
    qv::mesh::paths::TubeStyle style;
    style.radius_start = float_argument(radius_start_value, "radius_start");
    style.radius_end = float_argument(radius_end_value, "radius_end");
    // Must be an unsigned 32-bit integer, so a negative count is refused instead of wrapping to a
    // huge one.
    style.radial_segments = u32_argument(segments_value, "radial_segments");
    style.cap_ends = bool_argument(cap_ends_value, "cap_ends");
    return mesh_to_python(unwrap(qv::mesh::paths::generate_tube(path, style), ErrorText::Bare));
}

}  // namespace

// Each default of None registered below relies on an is_none test in the function it belongs to.
// An argument made optional here also needs such a test there.
void contribute_mesh_paths(BindingCatalog& catalog) {
    using pyb::arg;
    // 'join_style' and 'join_styles' differ by one letter but not in role: the first is a single
    // name, the second a uint8 array of codes.
    add_documented_function(
        catalog, "geometry_generate_ribbon_py",
        "path, width_start, width_end, join_style=None, miter_limit=None, join_styles=None",
        "A flat ribbon along a path whose width runs from width_start to width_end, as a mesh dict.",
        &py_generate_ribbon, arg("path"), arg("width_start"), arg("width_end"), arg("join_style") = pyb::none(),
        arg("miter_limit") = pyb::none(), arg("join_styles") = pyb::none());
    add_documented_function(catalog, "geometry_generate_thick_polyline_py",
                            "path, width_world, depth_offset=None, join_style=None, miter_limit=None",
                            "Python binding for thick polyline generation.", &py_generate_thick_polyline,
                            arg("path"), arg("width_world"), arg("depth_offset") = pyb::none(),
                            arg("join_style") = pyb::none(), arg("miter_limit") = pyb::none());
    // The order of the names must follow the C++ parameters, since pybind11 pairs them by
    // position; swapping two would send a keyword's value to the wrong parameter.
    add_documented_function(catalog, "geometry_generate_tube_py",
                            "path, radius_start, radius_end, radial_segments, cap_ends",
                            "A tube along a path with radial_segments vertices per ring, as a mesh dict.",
                            &py_generate_tube, arg("path"), arg("radius_start"), arg("radius_end"),
                            arg("radial_segments"), arg("cap_ends"));
}

}  // namespace qv::py::mesh
