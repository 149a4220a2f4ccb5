// Mesh validation for Python: raw position and index arrays in, a report
// dict out ("ok", "stats", "issues" in the order found). Only the shapes can
// make it fail; every fault of the mesh is an issue.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <type_traits>
#include <variant>

#include "mesh/topology/validate.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"

namespace qv::py::mesh {

namespace {

// Builds a list of three Python floats for one corner of the bounding box; the widening to double
// loses nothing.
pyb::list validation_float_list(const std::array<float, 3>& v) {
    pyb::list list;
    for (float x : v) list.append(pyb::float_(double{x}));
    return list;
}

// Turns one issue variant into a dict whose "type" string tells the reader which other keys to
// expect.
pyb::dict validation_issue_dict(const qv::mesh::topology::MeshIssue& issue) {
    pyb::dict out;
    std::visit(
        [&](const auto& item) {
            using Item = std::decay_t<decltype(item)>;
            // The branch is picked at compile time for each alternative, so a branch may name
            // members that only its own type has.
            if constexpr (std::is_same_v<Item, qv::mesh::topology::IndexOutOfBoundsIssue>) {
                out["type"] = "index_out_of_bounds";
                out["index"] = pyb::int_(item.index);
            } else if constexpr (std::is_same_v<Item, qv::mesh::topology::DegenerateTriangleIssue>) {
                out["type"] = "degenerate_triangle";
                out["triangle"] = pyb::int_(item.triangle);
            } else if constexpr (std::is_same_v<Item, qv::mesh::topology::DuplicateVertexIssue>) {
                out["type"] = "duplicate_vertex";
                out["first"] = pyb::int_(item.first);
                out["duplicate"] = pyb::int_(item.duplicate);
            } else {
                // This branch takes whatever alternative is left. A new issue type needs its own
                // branch above: without edge and count members it would not compile here, and with
                // them it would be labelled as a non-manifold edge.
                out["type"] = "non_manifold_edge";
                // The edge is a pair of ints in a tuple, so Python code can use it directly as a
                // dict key or set member.
                out["edge"] = pyb::make_tuple(pyb::int_(item.edge[0]), pyb::int_(item.edge[1]));
                out["count"] = pyb::int_(item.count);
            }
        },
        issue);
    return out;
}

// Copies both arrays into a native mesh, validates that and translates the report. Mesh faults do
// not raise; they end up in "issues".
pyb::dict py_geometry_validate_mesh(const pyb::object& positions_value, const pyb::object& indices_value) {
    const auto positions = typed_array_argument<float>(positions_value, "positions", 2);
    // Two dimensions are asked for but the column count is not checked, so shapes (2, 3) and (1,
    // 6) give the same flat index list.
    const auto indices = typed_array_argument<std::uint32_t>(indices_value, "indices", 2);
    // The loop below reads columns 0 to 2 through an unchecked view, so this test must come before
    // it. Both arrays are converted first, so an unusable indices argument is reported ahead of a
    // wrong positions width.
    if (positions.shape(1) != 3) throw pyb::value_error("positions must have shape (N, 3)");

    qv::mesh::TriangleMesh mesh;
    const auto p = positions.unchecked<2>();
    mesh.positions.resize(static_cast<std::size_t>(p.shape(0)));
    // Only positions and indices are filled in; the other fields of the mesh keep their defaults.
    for (pyb::ssize_t r = 0; r < p.shape(0); ++r) mesh.positions[r] = {p(r, 0), p(r, 1), p(r, 2)};
    const auto ix = indices.unchecked<2>();
    // Reserves rows times columns, so the appends below do not reallocate: shape (2, 3) reserves
    // 6.
    mesh.indices.reserve(static_cast<std::size_t>(ix.shape(0) * ix.shape(1)));
    // The column runs fastest, which keeps the corners of one triangle next to each other in the
    // flat list.
    for (pyb::ssize_t r = 0; r < ix.shape(0); ++r)
        for (pyb::ssize_t c = 0; c < ix.shape(1); ++c) mesh.indices.push_back(ix(r, c));

    const qv::mesh::topology::MeshValidationReport report = qv::mesh::topology::validate_mesh(mesh);
    pyb::dict stats;
    stats["vertex_count"] = pyb::int_(report.stats.vertex_count);
    stats["triangle_count"] = pyb::int_(report.stats.triangle_count);
    stats["bbox_min"] = validation_float_list(report.stats.bbox_min);
    stats["bbox_max"] = validation_float_list(report.stats.bbox_max);
    pyb::list issues;
    // Appending in report order keeps the order in which the issues were found.
    for (const qv::mesh::topology::MeshIssue& issue : report.issues) issues.append(validation_issue_dict(issue));
    pyb::dict out;
    // The verdict is taken from the report, not worked out from whether the issue list is empty.
    out["ok"] = pyb::bool_(report.ok);
    out["stats"] = stats;
    out["issues"] = issues;
    return out;
}

}  // namespace

// Registered as a function with two required arguments; neither has a default, so calling with
// positions alone is a TypeError.
void contribute_mesh_validation(BindingCatalog& catalog) {
    using pyb::arg;
    add_documented_function(catalog, "geometry_validate_mesh_py", "positions, indices",
                            "Check a mesh for out-of-range indices, degenerate triangles, coincident vertices and "
                            "edges on more than two triangles; returns {'ok', 'stats', 'issues'}.",
                            &py_geometry_validate_mesh, arg("positions"), arg("indices"));
}

}  // namespace qv::py::mesh
