/*
 * Moves geometries straight between Python objects and C++ rings, without a JSON copy of the
 * positions. Reading is a strict fast path: it accepts just exact dicts, lists, tuples and floats
 * that form a Polygon or MultiPolygon, and an empty optional tells the caller to take the JSON
 * way, not that the input is wrong. Writing builds nested lists of known size from the positions
 * outwards, and then the geometry and result dicts around them. Both directions use the Python C
 * API directly, so the interpreter must be held throughout.
 */
#include "py/gis/geometry_py.hpp"

#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "py/collector_paused.hpp"

namespace qv::py::gis {

namespace {

namespace geometry = vector::geometry;

// A list of its final length, filled by the caller: items not yet set are
// NULL, which the list's release skips if a later one fails.
pyb::object sized_list(std::size_t size) {
    // The list's length is fixed here, so a caller must fill each slot before the list reaches
    // Python code. A size of 0 gives an ordinary empty list.
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(size));
    if (list == nullptr) throw pyb::error_already_set();
    // PyList_New returns a new reference, so it is stolen; borrowing it would add a second count
    // and leak the list.
    return pyb::reinterpret_steal<pyb::object>(list);
}

// PyList_SET_ITEM takes over the item's reference, hence release(). It checks no bounds and does
// not free an item already in the slot, so k must be below the list's size and each slot set once.
void set_item(const pyb::object& list, std::size_t k, pyb::object item) {
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(k), item.release().ptr());
}

pyb::object new_float(double value) {
    PyObject* made = PyFloat_FromDouble(value);
    if (made == nullptr) throw pyb::error_already_set();
    return pyb::reinterpret_steal<pyb::object>(made);
}

// Each float made once per position: a ring's closing position takes its
// first one's, the one repeat every ring has.
pyb::object positions_to_py(std::span<const geometry::Coord> positions) {
    pyb::object out = sized_list(positions.size());
    pyb::object first_x;
    pyb::object first_y;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const geometry::Coord& c = positions[k];
        pyb::object pair = sized_list(2);
        // The sign bits are compared because -0.0 == 0.0 is true: a ring from (0.0, 0.0) to (-0.0,
        // 0.0) must keep its minus sign and so gets new floats. k > 0 keeps a lone position from
        // taking first_x before it is set. A closed ring of 5 positions makes 8 floats, not 10.
        const bool closing = k > 0 && k + 1 == positions.size() && c.x == positions[0].x && c.y == positions[0].y &&
                             std::signbit(c.x) == std::signbit(positions[0].x) &&
                             std::signbit(c.y) == std::signbit(positions[0].y);
        pyb::object x = closing ? first_x : new_float(c.x);
        pyb::object y = closing ? first_y : new_float(c.y);
        // The comma puts both assignments under the if. They must come before the moves below,
        // which leave x and y empty.
        if (k == 0) first_x = x, first_y = y;
        set_item(pair, 0, std::move(x));
        set_item(pair, 1, std::move(y));
        set_item(out, k, std::move(pair));
    }
    return out;
}

pyb::object rings_to_py(std::span<const geometry::Ring> rings) {
    pyb::object out = sized_list(rings.size());
    for (std::size_t k = 0; k < rings.size(); ++k) set_item(out, k, positions_to_py(rings[k]));
    return out;
}

// The items of an exact list or tuple, borrowed; none for anything else.
std::optional<std::span<PyObject* const>> exact_sequence(PyObject* object) {
    // Exact types only, since a subclass may define its own iteration, which reading the item
    // array would bypass. The span stays valid only while the object is alive and unchanged.
    if (!PyList_CheckExact(object) && !PyTuple_CheckExact(object)) return std::nullopt;
    return std::span<PyObject* const>(PySequence_Fast_ITEMS(object),
                                      static_cast<std::size_t>(PySequence_Fast_GET_SIZE(object)));
}

// On false the ring may hold the positions read so far, so callers must drop the whole geometry.
bool read_ring(PyObject* object, geometry::Ring& ring) {
    const auto positions = exact_sequence(object);
    if (!positions) return false;
    ring.reserve(positions->size());
    for (PyObject* position : *positions) {
        const auto xy = exact_sequence(position);
        // The size is tested before the items are indexed. [1, 2] with ints, [1.0, 2.0, 3.0] with
        // a height and instances of float subclasses all return false and so go the JSON way.
        if (!xy || xy->size() != 2 || !PyFloat_CheckExact((*xy)[0]) || !PyFloat_CheckExact((*xy)[1])) return false;
        const double x = PyFloat_AS_DOUBLE((*xy)[0]);
        const double y = PyFloat_AS_DOUBLE((*xy)[1]);
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        ring.push_back({x, y});
    }
    return true;
}

// At least one ring is required, but the rings' own length and closure are not checked here.
bool read_rings(PyObject* object, geometry::PolygonRings& rings) {
    const auto items = exact_sequence(object);
    if (!items || items->empty()) return false;
    rings.resize(items->size());
    for (std::size_t k = 0; k < items->size(); ++k)
        if (!read_ring((*items)[k], rings[k])) return false;
    return true;
}

std::optional<geometry::Geometry> plain_polygonal(PyObject* object) {
    // Two entries leave room for type and coordinates alone: a dict that also has a bbox or crs
    // has three and goes the JSON way, so no extra member is silently dropped.
    if (!PyDict_CheckExact(object) || PyDict_GET_SIZE(object) != 2) return std::nullopt;
    PyObject* type = nullptr;
    PyObject* coordinates = nullptr;
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    // PyDict_Next lends its references and needs the dict unchanged during the loop. An unknown
    // key needs no branch: with just two entries it leaves type or coordinates null, which the
    // test after the loop catches.
    while (PyDict_Next(object, &position, &key, &value)) {
        if (!PyUnicode_CheckExact(key)) return std::nullopt;
        if (PyUnicode_CompareWithASCIIString(key, "type") == 0) {
            type = value;
        } else if (PyUnicode_CompareWithASCIIString(key, "coordinates") == 0) {
            coordinates = value;
        }
    }
    if (type == nullptr || coordinates == nullptr || !PyUnicode_CheckExact(type)) return std::nullopt;
    if (PyUnicode_CompareWithASCIIString(type, "Polygon") == 0) {
        geometry::PolygonGeometry polygon;
        if (!read_rings(coordinates, polygon.rings)) return std::nullopt;
        return geometry::Geometry(std::move(polygon));
    }
    if (PyUnicode_CompareWithASCIIString(type, "MultiPolygon") != 0) return std::nullopt;
    const auto polygons = exact_sequence(coordinates);
    if (!polygons || polygons->empty()) return std::nullopt;
    geometry::MultiPolygonGeometry multi;
    multi.polygons.resize(polygons->size());
    for (std::size_t k = 0; k < polygons->size(); ++k)
        if (!read_rings((*polygons)[k], multi.polygons[k])) return std::nullopt;
    return geometry::Geometry(std::move(multi));
}

}  // namespace

// All or nothing: one element that is not plain sends the whole sequence the JSON way. An empty
// list gives an engaged, empty vector, not nullopt, while a FeatureCollection, being a dict, gives
// nullopt.
std::optional<std::vector<geometry::Geometry>> plain_polygonal_geometries(const pyb::handle& value) {
    const auto elements = exact_sequence(value.ptr());
    if (!elements) return std::nullopt;
    std::vector<geometry::Geometry> out;
    out.reserve(elements->size());
    for (PyObject* element : *elements) {
        std::optional<geometry::Geometry> g = plain_polygonal(element);
        if (!g) return std::nullopt;
        out.push_back(std::move(*g));
    }
    return out;
}

std::optional<geometry::Geometry> plain_polygonal_geometry(const pyb::handle& value) {
    return plain_polygonal(value.ptr());
}

// The caller passes in the writer so that the geometry's keys and type name come from the same one
// as the rest of the result.
pyb::object geometry_to_py(const geometry::Geometry& g, JsonToPy& shared) {
    if (g.get_if<geometry::EmptyGeometry>() != nullptr) return pyb::none();
    // The new lists hold no cycle: no collection need walk them meanwhile.
    const CollectorPaused paused;
    pyb::object coordinates;
    if (const auto* line = g.get_if<geometry::LineStringGeometry>()) {
        coordinates = positions_to_py(line->positions);
    } else if (const auto* polygon = g.get_if<geometry::PolygonGeometry>()) {
        coordinates = rings_to_py(polygon->rings);
    } else if (const auto* lines = g.get_if<geometry::MultiLineStringGeometry>()) {
        coordinates = sized_list(lines->lines.size());
        for (std::size_t k = 0; k < lines->lines.size(); ++k)
            set_item(coordinates, k, positions_to_py(lines->lines[k]));
    } else if (const auto* polygons = g.get_if<geometry::MultiPolygonGeometry>()) {
        coordinates = sized_list(polygons->polygons.size());
        for (std::size_t k = 0; k < polygons->polygons.size(); ++k)
            set_item(coordinates, k, rings_to_py(polygons->polygons[k]));
    } else {
        return pyb::none();  // check_writable refuses every other type
    }
    // Keys in ascending order, as json_to_py writes an object's.
    pyb::dict out;
    out[shared.text("coordinates")] = std::move(coordinates);
    out[shared.text("type")] = shared.text(std::string(g.type_name()));
    return std::move(out);
}


pyb::object geometry_result_to_py(const geometry::Geometry& g, nlohmann::json operation) {
    // The collector waits while the result is made, the dict holding it
    // too, as json_to_py has it wait: a collection started by the first new
    // object would walk every object the caller made since the last one.
    const CollectorPaused paused;
    // One writer serves both the geometry and the operation record.
    JsonToPy to_py;
    // Keys in ascending order, as json_to_py writes an object's.
    pyb::dict out;
    out["geometry"] = geometry_to_py(g, to_py);
    out["operation"] = to_py(std::move(operation));
    return std::move(out);
}

}  // namespace qv::py::gis
