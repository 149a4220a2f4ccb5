// The point-cloud file functions: a few sample points of a LAS file, the
// points of one COPC octree node as NumPy arrays, and whether COPC support is
// built in. Every call opens the file anew; nothing is cached between calls.
#include <pybind11/numpy.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "formats/copc/copc_dataset.hpp"
#include "formats/copc/copc_decode.hpp"
#include "formats/las/las_reader.hpp"
#include "foundation/core/result.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/frames/frame_objects.hpp"
#include "py/released_gil.hpp"

namespace qv::py::pointcloud {

namespace {

// The header's point count and the first points of a LAS file in file
// order, at most `limit`, as columns.
struct LasSamples {
    std::uint64_t point_count = 0;
    formats::las::LasPointColumns columns;
};

// A file that is not there, as Python's own file functions report it:
// FileNotFoundError with the error number, its text and the path.
[[noreturn]] void raise_missing_file(const std::string& path) {
    PyObject* error = PyObject_CallFunction(PyExc_FileNotFoundError, "isN", ENOENT, std::strerror(ENOENT),
                                            PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
    if (error == nullptr) throw pyb::error_already_set();
    raise_exception(pyb::reinterpret_steal<pyb::object>(error));
}

LasSamples read_las_samples(const std::string& path, std::uint64_t limit) {
    // Decoding a whole file takes seconds: other Python threads run meanwhile.
    std::optional<Result<formats::las::LasReader>> reader;
    std::optional<Result<formats::las::LasPointColumns>> columns;
    {
        ReleasedGil unlocked;
        reader.emplace(formats::las::LasReader::open(path));
        if (*reader) columns.emplace(formats::las::read_point_columns(**reader, limit));
    }
    if (!*reader && reader->error().os_code() == ENOENT) raise_missing_file(path);
    if (!*reader) raise_exception(PyExc_IOError, reader->error().message());
    if (!*columns) raise_exception(PyExc_RuntimeError, (*columns).error().message());
    return {(*reader)->header().point_count, std::move(**columns)};
}

// Items made between two runs of Python's pending signal handlers.
constexpr std::size_t kItemsBetweenSignalChecks = std::size_t{1} << 16;

// A list of `n` items, item i the new reference `item(i)` makes, filled in
// place: a whole file's samples cost one allocation per value, not a
// growing list's reallocations and checks per append.
template <class Make>
pyb::list filled_list(std::size_t n, Make item) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
    if (list == nullptr) throw pyb::error_already_set();
    auto out = pyb::reinterpret_steal<pyb::list>(list);
    for (std::size_t i = 0; i < n; ++i) {
        // A whole file's values take long to make: a Ctrl-C meanwhile is
        // taken between runs of them, not after the last.
        if (i % kItemsBetweenSignalChecks == 0 && i > 0 && PyErr_CheckSignals() != 0) throw pyb::error_already_set();
        PyObject* value = item(i);
        if (value == nullptr) throw pyb::error_already_set();
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), value);
    }
    return out;
}

// A list of small unsigned integers, one int object per value: a file's
// intensities and classes repeat, and a million points then cost as many
// pointer copies rather than a million allocations (and frees). The table
// holds borrowed pointers: the list being filled owns every object it was
// given, and nothing else reaches the list until it is returned. (Floats
// are not shared so: few repeat soon enough for a cache to pay.)
template <class T>
pyb::list shared_int_list(const formats::las::PointColumn<T>& values) {
    static_assert(sizeof(T) <= 2);
    constexpr std::size_t kValues = std::size_t{1} << (8 * sizeof(T));
    // A few samples are made directly: the table would cost more than they.
    if (values.size() < kValues / 16)
        return filled_list(values.size(), [&](std::size_t i) { return PyLong_FromLong(values[i]); });
    std::vector<PyObject*> made(kValues, nullptr);
    return filled_list(values.size(), [&](std::size_t i) -> PyObject* {
        PyObject*& value = made[values[i]];
        if (value == nullptr) return value = PyLong_FromLong(values[i]);
        Py_INCREF(value);
        return value;
    });
}

// The coordinates in world units, x, y, z of each point in turn.
pyb::list coordinate_list(const formats::las::LasPointColumns& columns) {
    return filled_list(columns.coords.size(),
                       [&](std::size_t i) { return PyFloat_FromDouble(columns.coordinate(i / 3, i % 3)); });
}

pyb::object read_laz_points_info(const pyb::object& path) {
    const LasSamples samples = read_las_samples(str_path_argument(path, "path"), 3);
    return pyb::make_tuple(samples.point_count, coordinate_list(samples.columns), samples.columns.has_rgb);
}

pyb::object read_laz_point_attributes(const pyb::object& path, const pyb::object& sample_count) {
    const std::string file = str_path_argument(path, "path");
    const LasSamples samples = read_las_samples(file, u64_argument(sample_count, "sample_count"));
    const auto& columns = samples.columns;
    pyb::dict out;
    out["point_count"] = samples.point_count;
    out["coords"] = coordinate_list(columns);
    out["has_rgb"] = columns.has_rgb;
    out["intensities"] = shared_int_list(columns.intensities);
    out["classifications"] = shared_int_list(columns.classifications);
    return out;
}

template <class T>
pyb::object node_array(std::vector<T>&& values, std::size_t kept) {
    values.resize(std::min(values.size(), kept));
    const auto size = static_cast<pyb::ssize_t>(values.size());
    return frames::owned_array(std::move(values), {size});
}

template <class T>
pyb::object optional_node_array(std::optional<std::vector<T>>&& values, std::size_t kept) {
    if (!values) return pyb::none();
    return node_array(std::move(*values), kept);
}

pyb::object copc_read_node_points(const pyb::object& path, const pyb::object& depth, const pyb::object& x,
                                  const pyb::object& y, const pyb::object& z, const pyb::object& budget) {
    const std::string file = str_path_argument(path, "path");
    const formats::copc::OctreeKey key{static_cast<std::int32_t>(u32_argument(depth, "depth")),
                                       static_cast<std::int32_t>(u32_argument(x, "x")),
                                       static_cast<std::int32_t>(u32_argument(y, "y")),
                                       static_cast<std::int32_t>(u32_argument(z, "z"))};
    const std::optional<std::uint64_t> limit =
        budget.is_none() ? std::nullopt : std::optional<std::uint64_t>(u64_argument(budget, "budget"));
    auto dataset = formats::copc::CopcDataset::open(file);
    if (!dataset) raise_exception(PyExc_ValueError, dataset.error().display());
    auto points = dataset->read_points(key);
    if (!points) raise_exception(PyExc_ValueError, points.error().display());
    const std::size_t count = points->positions.size() / 3;
    const std::size_t kept = limit ? static_cast<std::size_t>(std::min<std::uint64_t>(*limit, count)) : count;
    pyb::dict out;
    out["positions"] = node_array(std::move(points->positions), 3 * kept);
    out["colors"] = optional_node_array(std::move(points->colors), 3 * kept);
    out["intensities"] = optional_node_array(std::move(points->intensities), kept);
    out["classifications"] = optional_node_array(std::move(points->classifications), kept);
    return out;
}

}  // namespace

void contribute_point_cloud_files(BindingCatalog& catalog) {
    add_documented_function(catalog, "read_laz_points_info", "path",
                            "Read a LAZ/LAS file and return (point_count, first_3_coords, has_rgb).\n\n"
                            "first_3_coords holds up to 3 XYZ triples from the first points.",
                            &read_laz_points_info, pyb::arg("path"));
    add_documented_function(catalog, "read_laz_point_attributes", "path, sample_count=3",
                            "Return sample point attributes from a LAZ/LAS file.\n\n"
                            "Keeps read_laz_points_info's tuple unchanged while exposing classification\n"
                            "and intensity samples.",
                            &read_laz_point_attributes, pyb::arg("path"), pyb::arg("sample_count") = 3);
    add_documented_function(catalog, "copc_read_node_points", "path, depth=0, x=0, y=0, z=0, budget=None",
                            "Read the points of one COPC octree node with the native decoder.",
                            &copc_read_node_points, pyb::arg("path"), pyb::arg("depth") = 0, pyb::arg("x") = 0,
                            pyb::arg("y") = 0, pyb::arg("z") = 0, pyb::arg("budget") = pyb::none());
    add_documented_function(catalog, "copc_laz_enabled", "", "Report whether COPC/LAZ support is built in.",
                            []() { return true; });
}

}  // namespace qv::py::pointcloud
