#include "py/gis/geometry_py.hpp"

#include <span>
#include <string>

#include "py/collector_paused.hpp"

namespace qv::py::gis {

namespace {

namespace geometry = vector::geometry;

// A list of its final length, filled by the caller: items not yet set are
// NULL, which the list's release skips if a later one fails.
pyb::object sized_list(std::size_t size) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(size));
    if (list == nullptr) throw pyb::error_already_set();
    return pyb::reinterpret_steal<pyb::object>(list);
}

void set_item(const pyb::object& list, std::size_t k, pyb::object item) {
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(k), item.release().ptr());
}

pyb::object positions_to_py(std::span<const geometry::Coord> positions, JsonToPy& shared) {
    pyb::object out = sized_list(positions.size());
    for (std::size_t k = 0; k < positions.size(); ++k) {
        pyb::object pair = sized_list(2);
        set_item(pair, 0, shared.number(positions[k].x));
        set_item(pair, 1, shared.number(positions[k].y));
        set_item(out, k, std::move(pair));
    }
    return out;
}

pyb::object rings_to_py(std::span<const geometry::Ring> rings, JsonToPy& shared) {
    pyb::object out = sized_list(rings.size());
    for (std::size_t k = 0; k < rings.size(); ++k) set_item(out, k, positions_to_py(rings[k], shared));
    return out;
}

}  // namespace

pyb::object geometry_to_py(const geometry::Geometry& g, JsonToPy& shared) {
    if (g.get_if<geometry::EmptyGeometry>() != nullptr) return pyb::none();
    // The new lists hold no cycle: no collection need walk them meanwhile.
    const CollectorPaused paused;
    pyb::object coordinates;
    if (const auto* line = g.get_if<geometry::LineStringGeometry>()) {
        coordinates = positions_to_py(line->positions, shared);
    } else if (const auto* polygon = g.get_if<geometry::PolygonGeometry>()) {
        coordinates = rings_to_py(polygon->rings, shared);
    } else if (const auto* lines = g.get_if<geometry::MultiLineStringGeometry>()) {
        coordinates = sized_list(lines->lines.size());
        for (std::size_t k = 0; k < lines->lines.size(); ++k)
            set_item(coordinates, k, positions_to_py(lines->lines[k], shared));
    } else if (const auto* polygons = g.get_if<geometry::MultiPolygonGeometry>()) {
        coordinates = sized_list(polygons->polygons.size());
        for (std::size_t k = 0; k < polygons->polygons.size(); ++k)
            set_item(coordinates, k, rings_to_py(polygons->polygons[k], shared));
    } else {
        return pyb::none();  // check_writable refuses every other type
    }
    // Keys in ascending order, as json_to_py writes an object's.
    pyb::dict out;
    out[shared.text("coordinates")] = std::move(coordinates);
    out[shared.text("type")] = shared.text(std::string(g.type_name()));
    return std::move(out);
}

}  // namespace qv::py::gis
