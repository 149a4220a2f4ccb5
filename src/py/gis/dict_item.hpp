// A dict's value for a str key, or a null object when the key is absent;
// whether it has the key. A lookup that fails (a key whose hash or
// comparison raises inside a dict subclass) passes its error through.
#pragma once

#include <pybind11/pybind11.h>

namespace qv::py::gis {

inline pybind11::object dict_item(const pybind11::handle& dict, const char* key) {
    PyObject* item = PyDict_GetItemWithError(dict.ptr(), pybind11::str(key).ptr());
    if (item == nullptr && PyErr_Occurred()) throw pybind11::error_already_set();
    return pybind11::reinterpret_borrow<pybind11::object>(item);
}

inline bool dict_has_key(const pybind11::handle& dict, const char* key) {
    const int found = PyDict_Contains(dict.ptr(), pybind11::str(key).ptr());
    if (found < 0) throw pybind11::error_already_set();
    return found == 1;
}

}  // namespace qv::py::gis
