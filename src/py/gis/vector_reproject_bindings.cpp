// reproject_vector: a vector path, a previous result or a GeoJSON-like dict
// in, a new feature collection in the target CRS out. The binding decides
// what the input is and which of its members make the document; the CRS
// decisions and the walk are the engine's.
#include <optional>
#include <string>
#include <utility>

#include "geo/crs/crs_inspection.hpp"
#include "geo/vector_read/geojson_crs.hpp"
#include "geo/vector_reproject/reproject_normalization.hpp"
#include "geo/vector_reproject/vector_reproject.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/crs_argument.hpp"
#include "py/gis/dict_item.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/without_gil.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/vector_info_py.hpp"

namespace qv::py::gis {

namespace {

using geo::gis::GisError;
using nlohmann::json;

// Never returns, which lets reprojection_source go on after each refusal as if the check had
// passed.
[[noreturn]] void refuse_input(const char* message) { raise_gis_error(GisError::invalid_argument(message)); }

// Converts in Strict mode, unlike the inspections, which use Lenient; a value that cannot be
// converted raises through unwrap_gis.
json strict_json(const pyb::handle& value) { return unwrap_gis(py_to_json(value, JsonErrors::Strict)); }

// The record a dict input carries: its "vector_info" when it has that key
// (None meaning none, whatever "info" holds), else its "info" unless None.
std::optional<geo::vector_info::VectorInfo> carried_record(const pyb::handle& input) {
    // The presence of the key settles the choice, not its value: with "vector_info" None and a
    // full "info" dict there is no record. Unlike in vector_info_from_source, a dict under
    // "vector_info" is accepted and rebuilt.
    if (dict_has_key(input, "vector_info")) {
        const pyb::object record = dict_item(input, "vector_info");
        if (record.is_none()) return std::nullopt;
        return vector_info_from_info_value(record);
    }
    const pyb::object info = dict_item(input, "info");
    if (!info || info.is_none()) return std::nullopt;
    return vector_info_from_info_value(info);
}

// Only the collection's own GeoJSON members: what a previous result adds
// ("info", "vector_info", "warnings") stays out of the document.
json collection_document(const pyb::handle& input) {
    json document = json::object();
    for (const char* key : {"type", "features", "crs", "bbox"}) {
        const pyb::object value = dict_item(input, key);
        // A missing member is left out of the document and not written as null, so later steps can
        // still tell absent from null.
        if (value) document[key] = strict_json(value);
    }
    return document;
}

// A string type decides alone; without one, the presence of "features" does. So {"features": []}
// is a collection, while {"type": "Feature", "features": []} is not, and is converted whole, extra
// members included.
json geojson_document(const pyb::handle& input) {
    const pyb::object type = dict_item(input, "type");
    const bool typed = type && PyUnicode_Check(type.ptr());
    const bool collection =
        typed ? text_argument(type, "type") == "FeatureCollection" : dict_has_key(input, "features");
    return collection ? collection_document(input) : strict_json(input);
}

// The order of the checks picks the message. A VectorInfo and an info dict both describe a source
// without holding its features, so each is refused in its own words before any document is built.
// A path is handed over unread.
geo::vector_reproject::VectorReprojectSource reprojection_source(const pyb::handle& input) {
    if (vector_info_record(input) != nullptr) {
        refuse_input("feature payload is required; VectorInfo alone cannot be reprojected");
    }
    if (PyUnicode_Check(input.ptr())) return str_path_argument(input, "input");
    if (!PyDict_Check(input.ptr())) refuse_input("input must be a vector path, read_vector result, or GeoJSON-like dict");
    // The "features" test keeps a dict that has all three keys usable: only metadata without a
    // payload is refused.
    if (dict_has_key(input, "geometry_type") && dict_has_key(input, "feature_count") &&
        !dict_has_key(input, "features")) {
        refuse_input("feature payload is required; VectorInfo metadata alone cannot be reprojected");
    }
    geo::vector_reproject::VectorReprojectData data;
    data.info = carried_record(input);
    json document = geojson_document(input);
    // The CRS has to be read before the next line, which moves the document away while normalizing
    // its features.
    data.document_crs = unwrap_gis(geo::vector_read::geojson_crs(document));
    data.features = unwrap_gis(geo::vector_reproject::normalize_reproject_features(std::move(document)));
    return data;
}

// Describes a CRS through inspect_crs_spec, so src_crs and dst_crs in the result have the same
// form.
pyb::dict crs_spec_to_py(const geo::crs::CrsSpec& spec) { return crs_inspection_to_py(geo::crs::inspect_crs_spec(spec)); }

// Builds Python objects throughout, so it must run with the lock held, after the engine has
// returned.
pyb::dict result_to_py(const geo::vector_reproject::VectorReprojectResult& result) {
    pyb::list features;
    for (const json& feature : result.features) features.append(json_to_py(feature));
    pyb::dict out;
    out["type"] = "FeatureCollection";
    out["features"] = std::move(features);
    out["info"] = vector_info_to_py_dict(result.info);
    out["vector_info"] = vector_info_to_py(result.info);
    out["src_crs"] = crs_spec_to_py(result.src_crs);
    out["dst_crs"] = crs_spec_to_py(result.dst_crs);
    // A result without an extent gives None here, where vector_bounds raises; the other keys are
    // still filled.
    if (const auto& b = result.bounds) {
        out["bounds"] = pyb::make_tuple(b->left, b->bottom, b->right, b->top);
    } else {
        out["bounds"] = pyb::none();
    }
    out["feature_count"] = result.feature_count;
    out["warnings"] = warnings_to_py(result.warnings);
    return out;
}

// The target CRS first, so a missing one is reported whatever the input is.
pyb::dict reproject_vector_py(const pyb::object& input, const pyb::object& dst_crs, const pyb::object& src_crs) {
    geo::crs::CrsSpec target = required_crs(dst_crs);
    std::optional<geo::crs::CrsSpec> source_crs = extract_crs(src_crs);
    // The last step that reads Python objects. From here on source, target and source_crs are
    // native values, which is what allows the engine to run without the lock.
    geo::vector_reproject::VectorReprojectSource source = reprojection_source(input);
    // Read from the inside out: the transformation runs with the lock released and returns its
    // outcome as a value; only then, with the lock back, does unwrap_gis raise a failure or
    // result_to_py build the dict. The three locals are moved from, so they must not be used after
    // this line.
    return result_to_py(unwrap_gis(without_gil([&] { return geo::vector_reproject::reproject_vector(std::move(source), std::move(target), std::move(source_crs)); })));
}

}  // namespace

// dst_crs has no default, so leaving it out fails in the argument matching, while an explicit None
// reaches required_crs. The signature text and the pyb::arg list describe the same parameters and
// must change together.
void contribute_vector_reproject(BindingCatalog& catalog) {
    add_documented_function(
        catalog, "reproject_vector", "input, dst_crs, src_crs=None",
        "Transform every coordinate of a vector source into another CRS.\n\n"
        "x and y of each position are transformed; further elements (z, measures) are copied. Feature and "
        "geometry \"bbox\" members are recomputed.\n\n"
        "Args:\n    input: a GeoJSON file path, a read_vector result, or a GeoJSON-like dict (a "
        "FeatureCollection, a Feature or a bare geometry).\n"
        "    dst_crs: the target CRS (\"EPSG:3857\", WKT, an EPSG code, a CRS dict); required.\n"
        "    src_crs: the source CRS, when the source declares none; it must agree with a declared one.\n\n"
        "Returns:\n    A dict: 'type' (\"FeatureCollection\"), 'features', 'info' (dict), 'vector_info' "
        "(VectorInfo), 'src_crs' and 'dst_crs' (CRS descriptions), 'bounds' (tuple or None), 'feature_count' "
        "and 'warnings'.\n\n"
        "Raises:\n    TypeError: arguments of the wrong type.\n"
        "    FileNotFoundError: a path that does not exist.\n"
        "    ValueError: no target CRS, no source CRS, conflicting CRSs, metadata without features, or an "
        "invalid geometry.\n"
        "    TransformFailed: a position the transformation cannot map.",
        &reproject_vector_py, pyb::arg("input"), pyb::arg("dst_crs"), pyb::arg("src_crs") = pyb::none());
}

}  // namespace qv::py::gis
