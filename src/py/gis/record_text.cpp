/*
 * Decodes the bytes with the "replace" error handler and passes the new reference on as a str.
 */
#include "py/gis/record_text.hpp"

namespace qv::py::gis {

pyb::str record_text(std::string_view text) {
    // The length is passed explicitly because a string_view need not end in a null; a null byte
    // inside the text is kept as well.
    PyObject* object = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (!object) throw pyb::error_already_set();
    return pyb::reinterpret_steal<pyb::str>(object);
}

}  // namespace qv::py::gis
