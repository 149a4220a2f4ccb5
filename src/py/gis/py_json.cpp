#include "py/gis/py_json.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/util/json_nesting.hpp"
#include "py/collector_paused.hpp"
#include "py/exceptions.hpp"

namespace qv::py::gis {

namespace {

using geo::gis::GisError;
using Json = nlohmann::json;

GisError json_error(JsonErrors errors, const char* lenient, const char* strict_tail) {
    if (errors == JsonErrors::Lenient) return GisError::invalid_argument(lenient);
    return GisError::invalid_geometry(std::string("invalid_geometry: ") + strict_tail);
}

GisError non_finite(JsonErrors errors) {
    return json_error(errors, "JSON numbers must be finite", "JSON numbers must be finite");
}
GisError key_not_text(JsonErrors errors) {
    return json_error(errors, "JSON object keys must be strings", "JSON object keys must be strings");
}
GisError unsupported(JsonErrors errors) {
    return json_error(errors, "source must be a vector path, VectorInfo, or GeoJSON-like dict",
                      "GeoJSON values must be JSON-compatible");
}
GisError too_deep(JsonErrors errors) {
    const std::string text =
        "JSON nesting deeper than " + std::to_string(foundation::util::json::kMaxNestingDepth) + " levels";
    if (errors == JsonErrors::Lenient) return GisError::invalid_argument(text);
    return GisError::invalid_geometry("invalid_geometry: " + text);
}

bool is_numpy_bool(const pyb::handle& value) {
    // Only when NumPy is already loaded: a value of its types cannot exist
    // otherwise, and the walk must not import it.
    PyObject* numpy = PyImport_GetModule(pyb::str("numpy").ptr());
    if (numpy == nullptr) {
        PyErr_Clear();
        return false;
    }
    const pyb::object module = pyb::reinterpret_steal<pyb::object>(numpy);
    PyObject* type = PyObject_GetAttrString(module.ptr(), "bool_");
    if (type == nullptr) {
        clear_conversion_error(PyExc_AttributeError);
        return false;
    }
    const pyb::object bool_type = pyb::reinterpret_steal<pyb::object>(type);
    return Py_TYPE(value.ptr()) == reinterpret_cast<PyTypeObject*>(bool_type.ptr());
}

std::optional<std::string> utf8_or_nothing(const pyb::handle& text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (data == nullptr) {
        clear_conversion_error();
        return std::nullopt;
    }
    return std::string(data, static_cast<std::size_t>(size));
}

// The scalar forms, tried in order; nothing when the value is none of them
// (a container or an unsupported value). Conversion errors of the tests are
// swallowed.
geo::gis::GisResult<std::optional<Json>> scalar_json(const pyb::handle& value, JsonErrors errors) {
    PyObject* object = value.ptr();
    // The common exact types first, each as the tests below would take it.
    if (PyFloat_CheckExact(object)) {
        const double number = PyFloat_AS_DOUBLE(object);
        if (!std::isfinite(number) && errors != JsonErrors::StrictKeepingNonFinite) return geo::gis::fail(non_finite(errors));
        return std::optional<Json>(Json(number));
    }
    if (PyUnicode_CheckExact(object)) {
        if (auto text = utf8_or_nothing(value)) return std::optional<Json>(Json(std::move(*text)));
        return std::optional<Json>();
    }
    if (PyLong_CheckExact(object)) {
        int overflow = 0;
        const long long signed_value = PyLong_AsLongLongAndOverflow(object, &overflow);
        if (overflow == 0) {
            if (signed_value < 0) return std::optional<Json>(Json(static_cast<std::int64_t>(signed_value)));
            return std::optional<Json>(Json(static_cast<std::uint64_t>(signed_value)));
        }
    }
    if (object == Py_None) return std::optional<Json>(Json(nullptr));
    if (PyBool_Check(object)) return std::optional<Json>(Json(object == Py_True));
    const bool builtin_container = PyDict_Check(object) || PyList_Check(object) || PyTuple_Check(object);
    if (!builtin_container && !PyLong_Check(object) && !PyFloat_Check(object) && !PyUnicode_Check(object) &&
        is_numpy_bool(value)) {
        return std::optional<Json>(Json(PyObject_IsTrue(object) == 1));
    }
    if (!PyFloat_Check(object) && PyIndex_Check(object)) {
        const pyb::object index = pyb::reinterpret_steal<pyb::object>(PyNumber_Index(object));
        if (index) {
            int overflow = 0;
            const long long signed_value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
            if (!PyErr_Occurred() && overflow == 0) {
                if (signed_value < 0) return std::optional<Json>(Json(static_cast<std::int64_t>(signed_value)));
                return std::optional<Json>(Json(static_cast<std::uint64_t>(signed_value)));
            }
            clear_conversion_error();
            if (overflow > 0) {
                const unsigned long long unsigned_value = PyLong_AsUnsignedLongLong(index.ptr());
                if (!PyErr_Occurred()) return std::optional<Json>(Json(static_cast<std::uint64_t>(unsigned_value)));
                clear_conversion_error();
            }
        } else {
            clear_conversion_error();
        }
    }
    if (!PyUnicode_Check(object) && !builtin_container) {
        const double number = PyFloat_AsDouble(object);
        if (number == -1.0 && PyErr_Occurred()) {
            clear_conversion_error();
        } else {
            if (!std::isfinite(number) && errors != JsonErrors::StrictKeepingNonFinite) return geo::gis::fail(non_finite(errors));
            return std::optional<Json>(Json(number));
        }
    }
    if (PyUnicode_Check(object)) {
        if (auto text = utf8_or_nothing(value)) return std::optional<Json>(Json(std::move(*text)));
    }
    return std::optional<Json>();
}

// Whether reading the value runs no Python code: the exact builtin types,
// whose conversion and walk are plain C. A subclass or any other type may
// run a method (__float__, __index__, __iter__) that changes a container
// being walked.
bool read_without_code(PyObject* object) {
    const PyTypeObject* type = Py_TYPE(object);
    return object == Py_None || type == &PyFloat_Type || type == &PyLong_Type || type == &PyUnicode_Type ||
           type == &PyBool_Type || type == &PyList_Type || type == &PyDict_Type || type == &PyTuple_Type;
}

// How a container's items are read: in place while no Python code can run,
// otherwise from a snapshot (a list of values, or of (key, value) tuples for
// a dict) that holds them, so that they outlive any change to the container.
enum class Walk { Snapshot, Dict, List, Tuple };

// One container being converted and the JSON value being filled.
struct Frame {
    pyb::object items;  // the snapshot, or the container walked in place
    Walk walk = Walk::Snapshot;
    bool is_object = false;
    Py_ssize_t next = 0;  // an index, or the dict's iteration position
    Json json;
    std::string pending_key;  // the key this frame's value goes under in its parent
};

// The next item of a frame, borrowed, and where the walk goes on after it.
struct Entry {
    PyObject* key = nullptr;  // for an object only
    PyObject* value = nullptr;
    Py_ssize_t after = 0;
};

bool peek(const Frame& frame, Entry& entry) {
    PyObject* items = frame.items.ptr();
    switch (frame.walk) {
        case Walk::Dict: {
            entry.after = frame.next;
            return PyDict_Next(items, &entry.after, &entry.key, &entry.value) != 0;
        }
        case Walk::Tuple:
            if (frame.next >= PyTuple_GET_SIZE(items)) return false;
            entry.value = PyTuple_GET_ITEM(items, frame.next);
            break;
        case Walk::List:
            if (frame.next >= PyList_GET_SIZE(items)) return false;
            entry.value = PyList_GET_ITEM(items, frame.next);
            break;
        case Walk::Snapshot: {
            if (frame.next >= PyList_GET_SIZE(items)) return false;
            PyObject* item = PyList_GET_ITEM(items, frame.next);
            if (frame.is_object) {
                entry.key = PyTuple_GET_ITEM(item, 0);
                entry.value = PyTuple_GET_ITEM(item, 1);
            } else {
                entry.value = item;
            }
            break;
        }
    }
    entry.after = frame.next + 1;
    return true;
}

pyb::object checked(PyObject* made) {
    if (made == nullptr) throw pyb::error_already_set();
    return pyb::reinterpret_steal<pyb::object>(made);
}

// The items a frame has still to read, as the snapshot it would have taken
// when it was opened: nothing has changed the container since then.
void take_snapshot_of_rest(Frame& frame) {
    PyObject* items = frame.items.ptr();
    switch (frame.walk) {
        case Walk::Snapshot: return;
        case Walk::List: frame.items = checked(PyList_GetSlice(items, frame.next, PY_SSIZE_T_MAX)); break;
        case Walk::Tuple: {
            const pyb::object rest = checked(PyTuple_GetSlice(items, frame.next, PY_SSIZE_T_MAX));
            frame.items = checked(PySequence_List(rest.ptr()));
            break;
        }
        case Walk::Dict: {
            pyb::object rest = checked(PyList_New(0));
            Py_ssize_t position = frame.next;
            PyObject* key = nullptr;
            PyObject* value = nullptr;
            while (PyDict_Next(items, &position, &key, &value)) {
                const pyb::object pair = checked(PyTuple_Pack(2, key, value));
                if (PyList_Append(rest.ptr(), pair.ptr()) != 0) throw pyb::error_already_set();
            }
            frame.items = std::move(rest);
            break;
        }
    }
    frame.walk = Walk::Snapshot;
    frame.next = 0;
}

// The container opened as a new frame on top of the stack, to go under
// `key` in its parent; false when the value is not one. Read in place when
// `in_place` and the container is of an exact builtin type.
bool open_container(std::vector<Frame>& stack, const pyb::handle& value, bool in_place, std::string&& key) {
    PyObject* object = value.ptr();
    const bool is_dict = PyDict_Check(object);
    const bool is_list = !is_dict && PyList_Check(object);
    if (!is_dict && !is_list && !PyTuple_Check(object)) return false;
    Frame& frame = stack.emplace_back();
    frame.pending_key = std::move(key);
    if (is_dict) {
        frame.is_object = true;
        frame.json = Json::object();
        if (in_place && PyDict_CheckExact(object)) {
            frame.items = pyb::reinterpret_borrow<pyb::object>(object);
            frame.walk = Walk::Dict;
        } else {
            frame.items = checked(PyDict_Items(object));
        }
    } else if (is_list) {
        frame.json = Json::array();
        if (in_place && PyList_CheckExact(object)) {
            frame.items = pyb::reinterpret_borrow<pyb::object>(object);
            frame.walk = Walk::List;
            frame.json.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(PyList_GET_SIZE(object)));
        } else {
            frame.items = checked(PyList_GetSlice(object, 0, PY_SSIZE_T_MAX));
        }
    } else {
        frame.json = Json::array();
        if (in_place && PyTuple_CheckExact(object)) {
            frame.items = pyb::reinterpret_borrow<pyb::object>(object);
            frame.walk = Walk::Tuple;
            frame.json.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(PyTuple_GET_SIZE(object)));
        } else {
            frame.items = checked(PySequence_List(object));
        }
    }
    return true;
}

// Whether the list or tuple holds only Python floats (a coordinate pair, say):
// such a one is read in place, since reading exact floats runs no Python
// code that could change it, and needs no snapshot.
bool only_floats(PyObject* object) {
    if (!PyList_Check(object) && !PyTuple_Check(object)) return false;
    PyObject** items = PySequence_Fast_ITEMS(object);
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(object);
    if (size == 0) return false;
    for (Py_ssize_t k = 0; k < size; ++k)
        if (!PyFloat_CheckExact(items[k])) return false;
    return true;
}

void add(Frame& frame, std::string&& key, Json&& value) {
    if (frame.is_object) {
        frame.json.get_ref<Json::object_t&>().insert_or_assign(std::move(key), std::move(value));
    } else {
        frame.json.get_ref<Json::array_t&>().push_back(std::move(value));
    }
}

}  // namespace

geo::gis::GisResult<Json> py_to_json(const pyb::handle& value, JsonErrors errors) {
    {
        auto scalar = scalar_json(value, errors);
        if (!scalar) return geo::gis::fail(scalar.error());
        if (*scalar) return std::move(**scalar);
    }
    // While every value met is of an exact builtin type no Python code runs,
    // so the containers are read in place, without snapshots. The collector
    // waits meanwhile: a collection could run a finaliser that changes them
    // (the failed conversion of a huge int or of a str holding a surrogate
    // makes an exception object). At the first other value, before it is
    // read, every open container's remaining items are snapshotted and the
    // walk goes on from the snapshots with the collector put back.
    bool in_place = read_without_code(value.ptr());
    std::unique_ptr<CollectorPaused> collector_waits;
    if (in_place) collector_waits = std::make_unique<CollectorPaused>();
    std::vector<Frame> stack;
    if (!open_container(stack, value, in_place, std::string())) return geo::gis::fail(unsupported(errors));
    while (true) {
        Frame& top = stack.back();
        Entry entry;
        if (!peek(top, entry)) {
            Frame done = std::move(stack.back());
            stack.pop_back();
            if (stack.empty()) return std::move(done.json);
            add(stack.back(), std::move(done.pending_key), std::move(done.json));
            continue;
        }
        top.next = entry.after;
        // Borrowed: held by the snapshot, or by a container nothing changes.
        pyb::handle item = entry.value;
        std::string key;
        if (top.is_object) {
            // Reading a key runs no Python code, whatever its type.
            const pyb::handle key_object = entry.key;
            if (!PyUnicode_Check(key_object.ptr())) return geo::gis::fail(key_not_text(errors));
            auto text = utf8_or_nothing(key_object);
            if (!text) return geo::gis::fail(key_not_text(errors));
            key = std::move(*text);
            if (std::string_view(key) == std::string_view("vector_info")) continue;
        }
        // Held from here on: the code its conversion runs may drop the
        // container's reference to it.
        pyb::object held;
        if (in_place && !read_without_code(item.ptr())) {
            held = pyb::reinterpret_borrow<pyb::object>(item);
            for (Frame& frame : stack) take_snapshot_of_rest(frame);
            in_place = false;
            collector_waits.reset();
        }
        // An exact list, tuple or dict is none of the scalar forms.
        const PyTypeObject* type = Py_TYPE(item.ptr());
        if (type != &PyList_Type && type != &PyTuple_Type && type != &PyDict_Type) {
            auto scalar = scalar_json(item, errors);
            if (!scalar) return geo::gis::fail(scalar.error());
            if (*scalar) {
                add(top, std::move(key), std::move(**scalar));
                continue;
            }
        }
        if (stack.size() >= foundation::util::json::kMaxNestingDepth) {
            if (PyDict_Check(item.ptr()) || PyList_Check(item.ptr()) || PyTuple_Check(item.ptr())) {
                return geo::gis::fail(too_deep(errors));
            }
        }
        if (only_floats(item.ptr())) {
            PyObject** items = PySequence_Fast_ITEMS(item.ptr());
            const Py_ssize_t size = PySequence_Fast_GET_SIZE(item.ptr());
            Json numbers = Json::array();
            auto& array = numbers.get_ref<Json::array_t&>();
            array.reserve(static_cast<std::size_t>(size));
            for (Py_ssize_t k = 0; k < size; ++k) {
                const double number = PyFloat_AS_DOUBLE(items[k]);
                if (!std::isfinite(number) && errors != JsonErrors::StrictKeepingNonFinite)
                    return geo::gis::fail(non_finite(errors));
                array.emplace_back(number);
            }
            add(top, std::move(key), std::move(numbers));
            continue;
        }
        if (!open_container(stack, item, in_place, std::move(key))) return geo::gis::fail(unsupported(errors));
    }
}

pyb::object json_to_py(const Json& value) { return JsonToPy{}(value); }

pyb::object JsonToPy::text(const std::string& value) {
    // Long strings rarely repeat; the table stays small whatever the input.
    constexpr std::size_t kLongestShared = 32;
    constexpr std::size_t kMostShared = 4096;
    if (value.size() > kLongestShared) return pyb::str(value);
    const auto found = shared_.find(value);
    if (found != shared_.end()) return found->second;
    pyb::str made(value);
    if (shared_.size() < kMostShared) shared_.emplace(value, made);
    return made;
}

pyb::object JsonToPy::number(double value) {
    // Floats are immutable, so one object for equal bits is never seen; a
    // small table indexed by a hash of the bits, the last one made kept.
    constexpr std::size_t kSlots = 1024;
    if (recent_numbers_.empty()) recent_numbers_.resize(kSlots);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    RecentNumber& slot = recent_numbers_[static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 54)];
    if (slot.object && slot.bits == bits) return slot.object;
    slot.bits = bits;
    slot.object = pyb::float_(value);
    return slot.object;
}

pyb::object JsonToPy::operator()(const Json& value) { return convert(value, false); }

pyb::object JsonToPy::operator()(Json&& value) { return convert(value, true); }

// `release_converted` only for a value the caller gave away (not const).
pyb::object JsonToPy::convert(const Json& value, bool release_converted) {
    const CollectorPaused paused;
    // The same iterative shape as above: a stack of containers being filled.
    struct Open {
        const Json* json;
        pyb::object target;
        Json::const_iterator next;
        Py_ssize_t index;  // the next item of a list
    };
    const auto scalar = [this](const Json& j) -> pyb::object {
        switch (j.type()) {
            case Json::value_t::null: return pyb::none();
            case Json::value_t::boolean: return pyb::bool_(j.get<bool>());
            case Json::value_t::number_integer: return pyb::int_(j.get<std::int64_t>());
            case Json::value_t::number_unsigned: return pyb::int_(j.get<std::uint64_t>());
            case Json::value_t::number_float: return number(j.get<double>());
            case Json::value_t::string: return text(j.get_ref<const std::string&>());
            case Json::value_t::object: return pyb::dict();
            // Lists made at their final length: appending would leave room
            // to grow in each one (a point's two coordinates in room for four).
            case Json::value_t::array: {
                PyObject* list = PyList_New(static_cast<Py_ssize_t>(j.size()));
                if (list == nullptr) throw pyb::error_already_set();
                return pyb::reinterpret_steal<pyb::object>(list);
            }
            default: return pyb::none();  // binary and discarded values never come from a JSON text
        }
    };
    const auto is_container = [](const Json& j) { return j.is_object() || j.is_array(); };
    pyb::object root = scalar(value);
    if (!is_container(value)) return root;
    std::vector<Open> stack;
    stack.push_back({&value, root, value.cbegin(), 0});
    while (!stack.empty()) {
        Open& top = stack.back();
        if (top.next == top.json->cend()) {
            // Its parent's walk is past it already, so emptying it moves
            // no iterator.
            if (release_converted) const_cast<Json&>(*top.json) = Json();
            stack.pop_back();
            continue;
        }
        const auto it = top.next++;
        const Json& child = *it;
        pyb::object converted = scalar(child);
        if (top.json->is_object()) {
            // Keys as objects: a key may hold a NUL character.
            const pyb::object key = text(it.key());
            if (PyDict_SetItem(top.target.ptr(), key.ptr(), converted.ptr()) != 0) throw pyb::error_already_set();
        } else {
            // Items not yet set are NULL, which the list's release skips if a
            // later item fails.
            PyList_SET_ITEM(top.target.ptr(), top.index++, pyb::object(converted).release().ptr());
        }
        if (is_container(child)) stack.push_back({&child, converted, child.cbegin(), 0});
    }
    return root;
}

}  // namespace qv::py::gis
