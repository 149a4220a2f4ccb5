// read_vector: a local GeoJSON file as a FeatureCollection dict with its
// metadata ("info" as a dict, "vector_info" as a VectorInfo) and warnings.
#include <cmath>
#include <exception>
#include <vector>

#include "geo/vector_read/read_vector.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/collector_paused.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/vector_info_py.hpp"
#include "py/released_gil.hpp"

namespace qv::py::gis {

namespace {

// A list (or other sequence) of str; a single str is refused, not taken as
// a sequence of characters.
std::optional<std::vector<std::string>> read_column_names(const pyb::handle& value) {
    // None means no selection and stays distinct from an empty sequence, which gives an empty
    // vector.
    if (value.is_none()) return std::nullopt;
    // Bytes are refused with str because they are a sequence too, of integers. Sets, dicts and
    // generators fail PySequence_Check, so they get the same TypeError.
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || !PySequence_Check(value.ptr())) {
        throw pyb::type_error("argument 'columns': must be a sequence of str, not " + python_type_name(value));
    }
    // Copying into a tuple fixes the items and their number before any is converted, and lets any
    // sequence type be walked in the same way. Its own __getitem__ or __iter__ may raise, hence
    // the null check.
    const pyb::tuple items = pyb::reinterpret_steal<pyb::tuple>(PySequence_Tuple(value.ptr()));
    if (!items) throw pyb::error_already_set();
    std::vector<std::string> names;
    names.reserve(items.size());
    for (const pyb::handle item : items) {
        if (!PyUnicode_Check(item.ptr()))
            throw pyb::type_error("argument 'columns': items must be str, not " + python_type_name(item));
        names.push_back(text_argument(item, "columns"));
    }
    return names;
}

// A tuple of four numbers (left, bottom, right, top).
std::optional<geo::gis::Bounds> read_box_argument(const pyb::handle& value) {
    // Checks the tuple's shape and converts the numbers, nothing more. Whether left is below right
    // is not looked at here.
    if (value.is_none()) return std::nullopt;
    if (!PyTuple_Check(value.ptr()) || PyTuple_GET_SIZE(value.ptr()) != 4)
        throw pyb::type_error("argument 'bbox': must be a tuple of 4 numbers, not " + python_type_name(value));
    const pyb::tuple items = pyb::reinterpret_borrow<pyb::tuple>(value);
    return geo::gis::Bounds{double_argument(items[0], "bbox"), double_argument(items[1], "bbox"),
                            double_argument(items[2], "bbox"), double_argument(items[3], "bbox")};
}

// All arguments are converted first, with the lock held, because they are Python objects and the
// reader runs without the lock. A wrong type therefore raises before the file is opened.
pyb::dict read_vector_py(const pyb::object& path_arg, const pyb::object& layer, const pyb::object& columns,
                         const pyb::object& bbox, const pyb::object& limit) {
    const std::string path = str_path_argument(path_arg, "path");
    geo::vector_read::VectorReadOptions options;
    options.layer = optional_text_argument(layer, "layer");
    options.columns = read_column_names(columns);
    options.bbox = read_box_argument(bbox);
    if (!limit.is_none()) options.limit = u64_argument(limit, "limit");
    // The file is read with the lock released; the features become Python
    // objects batch by batch as they are read (the lock taken for each
    // batch), so no native copy of the whole layer is ever held beside them.
    constexpr std::size_t kBatch = 256;
    // Features gather here across batches. If the read fails later, the function leaves by an
    // exception and the partial list is dropped with it.
    pyb::list features;
    JsonToPy convert;
    std::vector<nlohmann::json> batch;
    batch.reserve(kBatch);
    // Carries an exception out of the callback, so that it does not unwind through the reader
    // while the lock is released.
    std::exception_ptr failure;
    // Must be called with the lock held, since it creates Python objects. Each feature is moved
    // out of the batch as it is converted, and clear keeps the reserved capacity for the next
    // round.
    const auto convert_batch = [&] {
        const CollectorPaused paused;
        for (nlohmann::json& feature : batch) {
            const pyb::object converted = convert(std::move(feature));
            // PyList_Append takes a reference of its own, so the converted object may go out of
            // scope at the end of each turn.
            if (PyList_Append(features.ptr(), converted.ptr()) != 0) throw pyb::error_already_set();
        }
        batch.clear();
    };
    // Called on the spot so that the ReleasedGil guard ends with the lambda: the lock is held
    // again before the failure check, the unwrapping and the final batch below, which all touch
    // Python.
    auto streamed = [&] {
        ReleasedGil released;
        return geo::vector_read::read_vector_streamed(path, std::move(options), [&](nlohmann::json&& feature) {
            // Adding to the batch touches native data only, so the lock is taken just once per 256
            // features.
            batch.push_back(std::move(feature));
            if (batch.size() < kBatch) return true;
            // Declared outside the try block so that the lock is still held in the handler, where
            // a Python error may be captured.
            pyb::gil_scoped_acquire held;
            try {
                convert_batch();
            } catch (...) {
                failure = std::current_exception();
                // Asks the reader to stop, since the features already read can no longer be
                // delivered.
                return false;
            }
            return true;
        });
    }();
    // Comes before unwrap_gis so that the original error is raised, whatever result the stopped
    // read returned.
    if (failure) std::rethrow_exception(failure);
    const geo::vector_read::VectorStreamResult read = unwrap_gis(std::move(streamed));
    // Converts the remainder that never filled a batch. With 600 features the callback converts
    // 256 twice and this call the last 88; without it they would be missing from the result. An
    // empty batch does nothing.
    convert_batch();

    pyb::dict out;
    out["type"] = "FeatureCollection";
    out["features"] = features;
    // Both forms come from the same record. The VectorInfo instance gets a copy, because read is
    // const and cannot be moved from.
    out["info"] = vector_info_to_py_dict(read.info);
    out["vector_info"] = vector_info_to_py(read.info);
    out["warnings"] = warnings_to_py(read.warnings);
    return out;
}

}  // namespace

// Everything but the path is keyword-only, and None as the default leaves the matching read option
// unset. The texts here and the defaults beside them state the same signature twice, so change
// them together.
void contribute_vector_read(BindingCatalog& catalog) {
    catalog.add_function("read_vector", [](pyb::module_& m) {
        return pyb::cpp_function(&read_vector_py, pyb::name("read_vector"), pyb::scope(m), pyb::arg("path"),
                                 pyb::kw_only(), pyb::arg("layer") = pyb::none(), pyb::arg("columns") = pyb::none(),
                                 pyb::arg("bbox") = pyb::none(), pyb::arg("limit") = pyb::none(),
                                 pyb::doc(signature_doc("read_vector",
                                                        "path, *, layer=None, columns=None, bbox=None, limit=None",
                                                        "Read the features of a GeoJSON file (.json or .geojson) "
                                                        "with its metadata.\n\n"
                                                        "Args:\n    path: the file.\n"
                                                        "    layer: the layer name the document must have.\n"
                                                        "    columns: the property names to keep.\n"
                                                        "    bbox: (left, bottom, right, top): keep the features "
                                                        "whose bounds touch it, edges included.\n"
                                                        "    limit: keep at most this many features (after the "
                                                        "box).\n\n"
                                                        "Returns:\n    A dict: 'features' (GeoJSON Feature dicts), "
                                                        "'info' (driver, layer, geometry type, feature count, "
                                                        "schema, CRS, bounds), 'vector_info' (the same as a "
                                                        "VectorInfo) and 'warnings'.\n\n"
                                                        "Raises:\n    TypeError: arguments of the wrong type.\n"
                                                        "    FileNotFoundError: no such file.\n"
                                                        "    ValueError: another extension or layer, bad bounds, or "
                                                        "a document that is no GeoJSON.")
                                              .c_str()));
    });
}

}  // namespace qv::py::gis
