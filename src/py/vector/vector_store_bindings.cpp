// The vector store's Python functions: add_points_py, add_lines_py,
// add_polygons_py, add_graph_py, clear_vectors_py, get_vector_counts_py.
// Arrays are read in place through their strides (C or Fortran order).
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/vector/numpy_matrix_view.hpp"
#include "vector/store/coordinate_rows.hpp"
#include "vector/store/vector_api.hpp"

namespace qv::py::vector {

namespace {

namespace vstore = ::qv::vector::store;

// Asks for a two-dimensional array of doubles and hands back a view of it, with `name` used in the
// refusal text. The temporary array handle is gone when this returns, while the Python arguments
// held by the calling function last through its reads.
vstore::MatrixView vector_store_coordinates(const pyb::handle& value, const char* name) {
    return numpy_matrix_view(typed_array_argument<double>(value, name, 2));
}

// None selects the caller's own default, so each function below states its colour where it uses
// it: add_points with fill_color=None gets {1, 0, 0, 1}.
std::array<float, 4> vector_store_color(const pyb::handle& value, const char* name, std::array<float, 4> otherwise) {
    return value.is_none() ? otherwise : float4_argument(value, name);
}

// The bound defaults are already numbers, so the None branch serves a caller who passes None
// outright: point_size=None in add_points still gives 4.0.
float vector_store_number(const pyb::handle& value, const char* name, float otherwise) {
    return value.is_none() ? otherwise : float_argument(value, name);
}

// The array checks made before the store is locked: their faults are
// RuntimeErrors with the message alone.
template <class T>
T vector_store_rows(Result<T>&& rows) {
    // The value is moved out only after the ok check, so the Result passed in is spent afterwards.
    if (!rows.ok()) raise_as(PyExc_RuntimeError, rows.error(), ErrorText::Bare);
    return std::move(rows).value();
}

// Runs `body` on the store; a poisoned store is a RuntimeError with the
// message alone, a refused definition the labelled Upload error.
template <class T, class Body>
T with_vector_store(Body&& body) {
    // Two results are in play: `locked` tells whether the store could be entered, `outcome` what
    // the body itself returned. The optional starts empty because the callback hands its result
    // out through the capture.
    std::optional<Result<T>> outcome;
    auto locked = vstore::with_global_vector_api([&](vstore::VectorApi& api) { outcome.emplace(body(api)); });
    // This check has to come before `outcome` is dereferenced, since a failed lock may leave it
    // empty.
    if (!locked.ok()) raise_as(PyExc_RuntimeError, locked.error(), ErrorText::Bare);
    return unwrap(std::move(*outcome));
}

// Keeps the order of the ids it is given; an empty vector becomes an empty Python list.
pyb::list vector_store_ids(const std::vector<vstore::VectorId>& ids) {
    pyb::list out;
    for (const vstore::VectorId id : ids) out.append(id);
    return out;
}

// Every argument is converted and every row read before with_vector_store is called, so a bad
// array or colour raises before anything is added. The same order holds in the other add
// functions.
pyb::list add_points(const pyb::object& positions, const pyb::object& fill_color, const pyb::object& point_size) {
    const vstore::MatrixView rows = vector_store_coordinates(positions, "positions");
    vstore::VectorStyle style;
    style.fill_color = vector_store_color(fill_color, "fill_color", {1.0f, 0.0f, 0.0f, 1.0f});
    // The stroke cannot be set from Python; all points of one call share this one style.
    style.stroke_color = {0.0f, 0.0f, 0.0f, 1.0f};
    style.stroke_width = 1.0f;
    style.point_size = vector_store_number(point_size, "point_size", 4.0f);
    std::vector<vstore::PointDef> points;
    // vector_store_rows returns by value, which lets the loop keep the rows alive. Returning a
    // reference into the temporary Result would leave the loop reading freed memory.
    for (const vstore::VectorPoint& p : vector_store_rows(vstore::read_point_rows(rows, vstore::kPositionRows)))
        points.push_back({p, style});
    return vector_store_ids(
        with_vector_store<std::vector<vstore::VectorId>>([&](vstore::VectorApi& api) { return api.add_points(points); }));
}

// The whole array is one path: five rows make a single polyline definition with five path points,
// not several separate lines.
pyb::list add_lines(const pyb::object& path_coords, const pyb::object& stroke_color, const pyb::object& stroke_width) {
    const vstore::MatrixView rows = vector_store_coordinates(path_coords, "path_coords");
    vstore::PolylineDef line;
    // A line has no fill argument, so its fill is set to zero in all four components.
    line.style.fill_color = {0.0f, 0.0f, 0.0f, 0.0f};
    line.style.stroke_color = vector_store_color(stroke_color, "stroke_color", {0.0f, 0.0f, 0.0f, 1.0f});
    line.style.stroke_width = vector_store_number(stroke_width, "stroke_width", 1.0f);
    line.path = vector_store_rows(vstore::read_point_rows(rows, vstore::kPathRows));
    // The store takes a list of definitions, so the single line is wrapped in one. `line` is moved
    // from here and must not be read afterwards.
    const std::vector<vstore::PolylineDef> lines{std::move(line)};
    return vector_store_ids(
        with_vector_store<std::vector<vstore::VectorId>>([&](vstore::VectorApi& api) { return api.add_polylines(lines); }));
}

// One call describes one polygon: an exterior ring and, if given, a sequence of hole arrays.
pyb::list add_polygons(const pyb::object& exterior_coords, const pyb::object& holes, const pyb::object& fill_color,
                       const pyb::object& stroke_color, const pyb::object& stroke_width) {
    const vstore::MatrixView exterior = vector_store_coordinates(exterior_coords, "exterior_coords");
    std::vector<vstore::MatrixView> hole_rows;
    // None leaves `hole_rows` empty, the same as an empty sequence. The holes' arrays are checked
    // before the colours, so a hole of the wrong type is reported ahead of a bad fill_color.
    if (!holes.is_none()) {
        for (const pyb::object& hole : sequence_argument(holes, "holes"))
            hole_rows.push_back(vector_store_coordinates(hole, "holes"));
    }
    vstore::PolygonDef polygon;
    polygon.style.fill_color = vector_store_color(fill_color, "fill_color", {0.2f, 0.4f, 0.8f, 1.0f});
    polygon.style.stroke_color = vector_store_color(stroke_color, "stroke_color", {0.0f, 0.0f, 0.0f, 1.0f});
    polygon.style.stroke_width = vector_store_number(stroke_width, "stroke_width", 1.0f);
    // Rings are parsed through unwrap and not vector_store_rows, so a refused ring takes unwrap's
    // error mapping instead of the bare RuntimeError that point rows get.
    polygon.exterior = unwrap(vstore::parse_polygon_from_numpy(exterior));
    for (const vstore::MatrixView& hole : hole_rows) polygon.holes.push_back(unwrap(vstore::parse_polygon_from_numpy(hole)));
    const std::vector<vstore::PolygonDef> polygons{std::move(polygon)};
    return vector_store_ids(
        with_vector_store<std::vector<vstore::VectorId>>([&](vstore::VectorApi& api) { return api.add_polygons(polygons); }));
}

// Unlike the other add functions this returns a single id, as the nodes and edges are stored
// together as one graph.
std::uint32_t add_graph(const pyb::object& nodes, const pyb::object& edges, const pyb::object& node_fill_color,
                        const pyb::object& node_size, const pyb::object& edge_stroke_color,
                        const pyb::object& edge_width) {
    const vstore::MatrixView node_rows = vector_store_coordinates(nodes, "nodes");
    // Edges are asked for as unsigned 32-bit integers, not as doubles like the coordinates, so
    // they bypass vector_store_coordinates.
    const vstore::MatrixView edge_rows = numpy_matrix_view(typed_array_argument<std::uint32_t>(edges, "edges", 2));
    vstore::GraphDef graph;
    // Nodes set only a fill and a size, edges only a stroke and a cleared fill; the remaining
    // style fields keep the defaults of the style type.
    graph.node_style.fill_color = vector_store_color(node_fill_color, "node_fill_color", {1.0f, 0.0f, 0.0f, 1.0f});
    graph.node_style.point_size = vector_store_number(node_size, "node_size", 4.0f);
    graph.edge_style.fill_color = {0.0f, 0.0f, 0.0f, 0.0f};
    graph.edge_style.stroke_color = vector_store_color(edge_stroke_color, "edge_stroke_color", {0.0f, 0.0f, 0.0f, 1.0f});
    graph.edge_style.stroke_width = vector_store_number(edge_width, "edge_width", 1.0f);
    graph.nodes = vector_store_rows(vstore::read_point_rows(node_rows, vstore::kNodeRows));
    graph.edges = vector_store_rows(vstore::read_edge_rows(edge_rows));
    // The graph is moved into the store, which is sound only because the body runs once; a second
    // run would add an emptied graph.
    return with_vector_store<vstore::VectorId>([&](vstore::VectorApi& api) { return api.add_graph(std::move(graph)); });
}

void clear_vectors() {
    // with_vector_store needs a value type, so a bool stands for "done" and is dropped; a store
    // that cannot be locked still raises.
    with_vector_store<bool>([](vstore::VectorApi& api) -> Result<bool> {
        api.clear();
        return true;
    });
}

pyb::tuple vector_counts() {
    const auto counts = with_vector_store<std::array<std::size_t, 4>>(
        [](vstore::VectorApi& api) -> Result<std::array<std::size_t, 4>> { return api.counts(); });
    // The tuple keeps the order in which counts() gives its four numbers.
    return pyb::make_tuple(counts[0], counts[1], counts[2], counts[3]);
}

}  // namespace

void contribute_vector_store(BindingCatalog& catalog) {
    // The defaults are made with the module: they are Python objects.
    catalog.add_function("add_points_py", [](pyb::module_& m) {
        // Each default is written three times: in pyb::arg, in the signature text and as the
        // fallback for None in the function. For point_size that is 4.0 in all three, and they
        // have to change together. The signature string is a temporary, which works because
        // pybind11 copies the doc text while it builds the function.
        return pyb::cpp_function(&add_points, pyb::name("add_points_py"), pyb::scope(m), pyb::arg("positions"),
                                 pyb::arg("fill_color") = pyb::none(), pyb::arg("point_size") = 4.0,
                                 pyb::doc(signature_doc("add_points_py", "positions, fill_color=None, point_size=4.0").c_str()));
    });
    catalog.add_function("add_lines_py", [](pyb::module_& m) {
        return pyb::cpp_function(&add_lines, pyb::name("add_lines_py"), pyb::scope(m), pyb::arg("path_coords"),
                                 pyb::arg("stroke_color") = pyb::none(), pyb::arg("stroke_width") = 1.0,
                                 pyb::doc(signature_doc("add_lines_py", "path_coords, stroke_color=None, stroke_width=1.0").c_str()));
    });
    catalog.add_function("add_polygons_py", [](pyb::module_& m) {
        return pyb::cpp_function(
            &add_polygons, pyb::name("add_polygons_py"), pyb::scope(m), pyb::arg("exterior_coords"),
            pyb::arg("holes") = pyb::none(), pyb::arg("fill_color") = pyb::none(), pyb::arg("stroke_color") = pyb::none(),
            pyb::arg("stroke_width") = 1.0,
            pyb::doc(signature_doc("add_polygons_py",
                                   "exterior_coords, holes=None, fill_color=None, stroke_color=None, stroke_width=1.0")
                         .c_str()));
    });
    catalog.add_function("add_graph_py", [](pyb::module_& m) {
        // The pyb::arg entries name the parameters by position, so their order must match
        // add_graph's own parameter list.
        return pyb::cpp_function(
            &add_graph, pyb::name("add_graph_py"), pyb::scope(m), pyb::arg("nodes"), pyb::arg("edges"),
            pyb::arg("node_fill_color") = pyb::none(), pyb::arg("node_size") = 4.0,
            pyb::arg("edge_stroke_color") = pyb::none(), pyb::arg("edge_width") = 1.0,
            pyb::doc(signature_doc("add_graph_py",
                                   "nodes, edges, node_fill_color=None, node_size=4.0, edge_stroke_color=None, "
                                   "edge_width=1.0")
                         .c_str()));
    });
    add_nullary_function(catalog, "clear_vectors_py", &clear_vectors);
    add_nullary_function(catalog, "get_vector_counts_py", &vector_counts);
}

}  // namespace qv::py::vector
