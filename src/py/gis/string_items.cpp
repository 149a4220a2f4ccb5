/*
 * Both overloads end in strings_of, which walks a tuple and returns a failed result, not an
 * exception, for an item that is not a str.
 */
#include "py/gis/string_items.hpp"

#include "py/arguments.hpp"

namespace qv::py::gis {

namespace {

// `items` is a tuple: lists are snapshotted first, so nothing can change
// them under the walk.
geo::gis::GisResult<std::vector<std::string>> strings_of(const pyb::tuple& items, std::string_view name) {
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (const pyb::handle item : items) {
        // Tested here so that a wrong item gives the InvalidArgument with the caller's name in it;
        // text_argument would raise its own error.
        if (!PyUnicode_Check(item.ptr())) {
            return geo::gis::fail(geo::gis::GisError::invalid_argument("invalid_argument: " + std::string(name) +
                                                                       " must contain only strings"));
        }
        // The temporary string supplies the terminating null that a string_view lacks, and lives
        // until the call ends.
        texts.push_back(text_argument(item, std::string(name).c_str()));
    }
    return texts;
}

}  // namespace

geo::gis::GisResult<std::vector<std::string>> strings_from_iter(const pyb::list& items, std::string_view name) {
    PyObject* snapshot = PyList_AsTuple(items.ptr());
    if (snapshot == nullptr) throw pyb::error_already_set();
    // PyList_AsTuple returned a new reference, which the steal takes over.
    return strings_of(pyb::reinterpret_steal<pyb::tuple>(snapshot), name);
}

geo::gis::GisResult<std::vector<std::string>> strings_from_iter(const pyb::tuple& items, std::string_view name) {
    return strings_of(items, name);
}

}  // namespace qv::py::gis
