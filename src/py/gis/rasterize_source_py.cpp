#include "py/gis/rasterize_source_py.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "py/collector_paused.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/vector_source_json.hpp"

namespace qv::py::gis {

namespace {

using geo::rasterize::EnginePoint;
using geo::rasterize::EnginePolygon;
using geo::rasterize::EngineRing;

bool is_sequence(PyObject* object) noexcept { return PyList_Check(object) || PyTuple_Check(object); }

// A number JSON keeps as is: an exact float that is finite, or an exact int
// of 64 bits (read as a double, as the JSON reader reads it). Reading these
// runs no Python code, so no list can change under the walk.
bool plain_number(PyObject* item, double& out) noexcept {
    if (PyFloat_CheckExact(item)) {
        out = PyFloat_AS_DOUBLE(item);
        return std::isfinite(out);
    }
    if (!PyLong_CheckExact(item)) return false;
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(item, &overflow);
    if (overflow != 0 || (value == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return false;
    }
    out = static_cast<double>(value);
    return true;
}

bool read_position(PyObject* position, EnginePoint& point) noexcept {
    if (!is_sequence(position)) return false;
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(position);
    if (size < 2) return false;
    PyObject** items = PySequence_Fast_ITEMS(position);
    double z = 0;
    for (Py_ssize_t k = 2; k < size; ++k) {
        if (!plain_number(items[k], z)) return false;
    }
    return plain_number(items[0], point.x) && plain_number(items[1], point.y);
}

bool read_polygon(PyObject* rings, EnginePolygon& polygon) {
    if (!is_sequence(rings) || PySequence_Fast_GET_SIZE(rings) == 0) return false;
    const Py_ssize_t ring_count = PySequence_Fast_GET_SIZE(rings);
    polygon.resize(static_cast<std::size_t>(ring_count));
    for (Py_ssize_t r = 0; r < ring_count; ++r) {
        PyObject* positions = PySequence_Fast_ITEMS(rings)[r];
        if (!is_sequence(positions) || PySequence_Fast_GET_SIZE(positions) < 4) return false;
        const Py_ssize_t count = PySequence_Fast_GET_SIZE(positions);
        EngineRing& ring = polygon[static_cast<std::size_t>(r)];
        ring.resize(static_cast<std::size_t>(count));
        PyObject** items = PySequence_Fast_ITEMS(positions);
        for (Py_ssize_t k = 0; k < count; ++k) {
            if (!read_position(items[k], ring[static_cast<std::size_t>(k)])) return false;
        }
    }
    return true;
}

// The member names looked up in every feature, made once for a source: the
// lookups by a C string would make and hash a new string each time.
struct MemberKeys {
    pyb::str type{"type"};
    pyb::str coordinates{"coordinates"};
    pyb::str geometry{"geometry"};
};

// The polygons of a Polygon or MultiPolygon geometry dict; false (and the
// feature left to JSON) for anything else.
bool read_geometry(PyObject* geometry, const MemberKeys& keys, std::vector<EnginePolygon>& polygons) {
    polygons.clear();
    if (!PyDict_CheckExact(geometry)) return false;
    // Held: a lookup may compare keys by Python code, which could drop them.
    const pyb::object type_held = pyb::reinterpret_borrow<pyb::object>(PyDict_GetItem(geometry, keys.type.ptr()));
    const pyb::object coordinates_held =
        pyb::reinterpret_borrow<pyb::object>(PyDict_GetItem(geometry, keys.coordinates.ptr()));
    PyObject* type = type_held.ptr();
    PyObject* coordinates = coordinates_held.ptr();
    if (type == nullptr || coordinates == nullptr || !PyUnicode_Check(type)) return false;
    if (PyUnicode_CompareWithASCIIString(type, "Polygon") == 0) {
        return read_polygon(coordinates, polygons.emplace_back());
    }
    if (PyUnicode_CompareWithASCIIString(type, "MultiPolygon") != 0) return false;
    if (!is_sequence(coordinates) || PySequence_Fast_GET_SIZE(coordinates) == 0) return false;
    const Py_ssize_t parts = PySequence_Fast_GET_SIZE(coordinates);
    polygons.resize(static_cast<std::size_t>(parts));
    for (Py_ssize_t p = 0; p < parts; ++p) {
        if (!read_polygon(PySequence_Fast_ITEMS(coordinates)[p], polygons[static_cast<std::size_t>(p)])) return false;
    }
    return true;
}

// A read geometry dict of nothing but its type and coordinates, under keys
// and a type that are exact texts. Without its coordinates it would convert
// without fail (a text equal to "Polygon" or "MultiPolygon"), at a depth its
// place in the feature already has: a None in its place changes no refusal
// and spares a feature the copy, the conversion and the freeing of a dict
// and a JSON object.
bool bare_geometry(PyObject* geometry, const MemberKeys& keys) noexcept {
    if (PyDict_Size(geometry) != 2) return false;
    Py_ssize_t at = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    bool texts = true;
    while (PyDict_Next(geometry, &at, &key, &value)) texts = texts && PyUnicode_CheckExact(key);
    if (!texts) return false;
    // Exact text keys compare without Python code: the lookup runs none.
    PyObject* type = PyDict_GetItem(geometry, keys.type.ptr());
    return type != nullptr && PyUnicode_CheckExact(type);
}

// The UTF-8 of an exact text, false (the error cleared) when it has none:
// the walk refuses such a text, so the caller leaves it to the walk.
bool utf8_text(PyObject* text, std::string& out) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) {
        PyErr_Clear();
        return false;
    }
    out.assign(data, static_cast<std::size_t>(size));
    return true;
}

// A value of a type whose conversion runs no Python code and cannot fail,
// as the document's walk converts it: an exact text, an exact int of 64
// bits, a finite exact float, None or a bool. False for any other value,
// whose conversion, or refusal, is the walk's.
bool plain_scalar(PyObject* value, nlohmann::json& out) {
    if (PyUnicode_CheckExact(value)) {
        std::string text;
        if (!utf8_text(value, text)) return false;
        out = std::move(text);
        return true;
    }
    if (PyLong_CheckExact(value)) {
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (overflow != 0 || (number == -1 && PyErr_Occurred())) {
            PyErr_Clear();
            return false;
        }
        if (number < 0) {
            out = static_cast<std::int64_t>(number);
        } else {
            out = static_cast<std::uint64_t>(number);
        }
        return true;
    }
    if (PyFloat_CheckExact(value)) {
        const double number = PyFloat_AS_DOUBLE(value);
        if (!std::isfinite(number)) return false;
        out = number;
        return true;
    }
    if (value == Py_None) {
        out = nullptr;
        return true;
    }
    if (PyBool_Check(value)) {
        out = value == Py_True;
        return true;
    }
    return false;
}

// The members of an exact dict under exact text keys, each value a plain
// scalar or, while `nested`, an exact dict of such members one level down;
// keys named "vector_info" are left out with their value, as the walk
// leaves them. `geometry`, when given, stands for the member of that name.
bool plain_members(PyObject* dict, bool nested, nlohmann::json* geometry, nlohmann::json& out) {
    out = nlohmann::json::object();
    auto& members = out.get_ref<nlohmann::json::object_t&>();
    Py_ssize_t at = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    std::string name;
    while (PyDict_Next(dict, &at, &key, &value)) {
        if (!PyUnicode_CheckExact(key) || !utf8_text(key, name)) return false;
        if (name == "vector_info") continue;
        nlohmann::json member;
        if (geometry != nullptr && name == "geometry") {
            member = std::move(*geometry);
        } else if (nested && PyDict_CheckExact(value)) {
            if (!plain_members(value, false, nullptr, member)) return false;
        } else if (!plain_scalar(value, member)) {
            return false;
        }
        members.insert_or_assign(name, std::move(member));
    }
    return true;
}

pyb::object owned(PyObject* object) {
    if (object == nullptr) throw pyb::error_already_set();
    return pyb::reinterpret_steal<pyb::object>(object);
}

}  // namespace

RasterizeSourcePy rasterize_source_from_py(const pyb::handle& vectors) {
    RasterizeSourcePy out;
    PyObject* source = vectors.ptr();
    const bool dict = PyDict_CheckExact(source);
    const pyb::object type_held = pyb::reinterpret_borrow<pyb::object>(dict ? PyDict_GetItemString(source, "type") : nullptr);
    const pyb::object features_held =
        pyb::reinterpret_borrow<pyb::object>(dict ? PyDict_GetItemString(source, "features") : nullptr);
    PyObject* type = type_held.ptr();
    PyObject* features = features_held.ptr();
    if (type == nullptr || !PyUnicode_Check(type) || PyUnicode_CompareWithASCIIString(type, "FeatureCollection") != 0 ||
        features == nullptr || !PyList_CheckExact(features)) {
        out.document = vector_source_to_json(vectors);
        return out;
    }
    // The copies and snapshots below are acyclic and many; a collection
    // among them would walk the caller's millions of coordinate lists.
    const CollectorPaused paused;
    const MemberKeys keys;
    // The same document with each read geometry's "coordinates" left out,
    // converted in one walk (the features converted beside it can refuse
    // nothing), so its refusals, their order and the nesting limit are the
    // whole document's. Shallow copies: the caller's dicts are not changed.
    const Py_ssize_t count = PyList_GET_SIZE(features);
    const pyb::object snapshot = owned(PyList_GetSlice(features, 0, count));
    const pyb::object lightened = owned(PyList_New(count));
    out.read.resize(static_cast<std::size_t>(count));
    // The features of a read geometry and plain members, converted here as
    // the walk would convert them (they cannot fail it), a None in their
    // place in the walk: no copy of the feature's dict is made and walked.
    std::vector<nlohmann::json> converted(static_cast<std::size_t>(count));
    std::vector<bool> is_converted(static_cast<std::size_t>(count), false);
    std::vector<bool> bare_read(static_cast<std::size_t>(count), false);
    // A copy of the feature, its geometry `shape` without the coordinates
    // (None for a bare geometry), in the walk's list.
    const auto put_copy = [&](Py_ssize_t i, PyObject* feature, pyb::object shape) {
        if (!shape.is_none() && PyDict_DelItem(shape.ptr(), keys.coordinates.ptr()) != 0) {
            throw pyb::error_already_set();
        }
        pyb::object copy = owned(PyDict_Copy(feature));
        if (PyDict_SetItem(copy.ptr(), keys.geometry.ptr(), shape.ptr()) != 0) throw pyb::error_already_set();
        PyList_SET_ITEM(lightened.ptr(), i, copy.release().ptr());
    };
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* feature = PyList_GET_ITEM(snapshot.ptr(), i);
        const pyb::object geometry = pyb::reinterpret_borrow<pyb::object>(
            PyDict_CheckExact(feature) ? PyDict_GetItem(feature, keys.geometry.ptr()) : nullptr);
        auto& polygons = out.read[static_cast<std::size_t>(i)];
        if (!geometry || !read_geometry(geometry.ptr(), keys, polygons)) {
            polygons.clear();
            Py_INCREF(feature);
            PyList_SET_ITEM(lightened.ptr(), i, feature);
            continue;
        }
        const bool bare = bare_geometry(geometry.ptr(), keys);
        if (bare) {
            bare_read[static_cast<std::size_t>(i)] = true;
            continue;
        }
        put_copy(i, feature, owned(PyDict_Copy(geometry.ptr())));
    }
    // Apart from the reading of the geometries: each kind of value is made
    // in one stretch, and lies together in memory for the burn's reads.
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (!bare_read[static_cast<std::size_t>(i)]) continue;
        PyObject* feature = PyList_GET_ITEM(snapshot.ptr(), i);
        nlohmann::json stand_in = nullptr;
        auto& feature_json = converted[static_cast<std::size_t>(i)];
        if (plain_members(feature, true, &stand_in, feature_json)) {
            is_converted[static_cast<std::size_t>(i)] = true;
            Py_INCREF(Py_None);
            PyList_SET_ITEM(lightened.ptr(), i, Py_None);
            continue;
        }
        feature_json = nlohmann::json();
        put_copy(i, feature, pyb::none());
    }
    const pyb::object document = owned(PyDict_Copy(source));
    if (PyDict_SetItemString(document.ptr(), "features", lightened.ptr()) != 0) throw pyb::error_already_set();
    out.document = unwrap_gis(py_to_json(document, JsonErrors::Strict));
    auto& walked = out.document["features"].get_ref<nlohmann::json::array_t&>();
    for (std::size_t i = 0; i < converted.size(); ++i) {
        if (is_converted[i]) walked[i] = std::move(converted[i]);
    }
    return out;
}

}  // namespace qv::py::gis
