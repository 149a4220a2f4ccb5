// feature_count, geometry_type, vector_bounds, vector_schema and vector_crs:
// one question each about a vector source given as a path, a VectorInfo, a
// read result, an info dict or a GeoJSON-like value. A source with a
// metadata record is answered from the record; any other is read as GeoJSON.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geo/vector_read/feature_bounds.hpp"
#include "geo/vector_read/schema_inference.hpp"
#include "geo/vector_summary/geometry_type_summary.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/record_text.hpp"
#include "py/gis/vector_info_py.hpp"

namespace qv::py::gis {

namespace {

using geo::vector_info::VectorInfo;
using nlohmann::json;

// What a document without a metadata record gives: its shape decides, the
// type names compared exactly.
enum class DocumentShape { Collection, Feature, Geometry, Other };

// Any string type other than the two names above counts as Geometry, without a check against the
// GeoJSON geometry names. A missing type, a type that is not a string, or a value that is not an
// object gives Other.
DocumentShape shape_of(const json& document) {
    if (!document.is_object()) return DocumentShape::Other;
    const auto type = document.find("type");
    if (type == document.end() || !type->is_string()) return DocumentShape::Other;
    const std::string& name = type->get_ref<const std::string&>();
    if (name == "FeatureCollection") return DocumentShape::Collection;
    if (name == "Feature") return DocumentShape::Feature;
    return DocumentShape::Geometry;
}

// The "features" array of a collection; null when it has none.
const json* collection_features(const json& document) {
    const auto features = document.find("features");
    // &*features turns the iterator into a pointer into the document, valid only while the
    // document lives and is unchanged.
    return features != document.end() && features->is_array() ? &*features : nullptr;
}

// Views the array's own storage, which is a contiguous vector, so nothing is copied. The argument
// must be an array, since get_ref throws on another type, and it must outlive the span.
std::span<const json> items_of(const json& array) {
    return {array.get_ref<const json::array_t&>().data(), array.size()};
}

// The source's metadata record, or the source as JSON when it has none.
struct InspectedSource {
    // When this is set the document below stays null, so callers test info first and read the
    // document only without it.
    std::optional<VectorInfo> info;
    json document;
};

// Shared first step of the inspections that can answer from a document. The layer is checked
// before the source is looked at, so a layer of the wrong type raises even where the layer is not
// used, as with a dict source.
InspectedSource inspect(const pyb::handle& source, const pyb::handle& layer_arg) {
    const std::optional<std::string> layer = optional_text_argument(layer_arg, "layer");
    InspectedSource inspected;
    inspected.info = vector_info_from_source(source, layer);
    // Only a source without a record pays for the conversion to JSON. A path never gets this far:
    // it either yields a record or has already raised.
    if (!inspected.info) inspected.document = unwrap_gis(py_to_json(source, JsonErrors::Lenient));
    return inspected;
}

// A collection counts the entries of its "features" array without looking into them, so {"type":
// "FeatureCollection", "features": [null, null]} gives 2. A collection without such an array gives
// 0.
std::uint64_t document_feature_count(const json& document) {
    switch (shape_of(document)) {
        case DocumentShape::Collection: {
            const json* features = collection_features(document);
            return features ? features->size() : 0;
        }
        // A Feature counts as one even when its geometry is null or missing.
        case DocumentShape::Feature:
        case DocumentShape::Geometry: return 1;
        case DocumentShape::Other: break;
    }
    return 0;
}

// The fallback differs by shape: a collection without a "features" array is "Unknown", while a
// Feature without a "geometry" member is "Empty". What is present is left to the summary functions
// to name.
std::string document_geometry_type(const json& document) {
    switch (shape_of(document)) {
        case DocumentShape::Collection: {
            const json* features = collection_features(document);
            return features ? geo::vector_summary::geometry_type_for_features(items_of(*features)) : std::string("Unknown");
        }
        case DocumentShape::Feature: {
            const auto geometry = document.find("geometry");
            return geometry != document.end() ? geo::vector_summary::geometry_type_from_value(*geometry) : std::string("Empty");
        }
        case DocumentShape::Geometry: return geo::vector_summary::geometry_type_from_value(document);
        case DocumentShape::Other: break;
    }
    return "Unknown";
}

// Nothing means that no extent could be given, and vector_bounds_py turns that into an error. A
// collection without a "features" array and a Feature without a "geometry" member both end that
// way.
std::optional<geo::gis::Bounds> document_bounds(const json& document) {
    switch (shape_of(document)) {
        case DocumentShape::Collection: {
            const json* features = collection_features(document);
            return features ? geo::vector_read::bounds_for_features(items_of(*features)) : std::nullopt;
        }
        case DocumentShape::Feature: {
            const auto geometry = document.find("geometry");
            return geometry != document.end() ? geo::vector_read::geometry_bounds(*geometry) : std::nullopt;
        }
        case DocumentShape::Geometry: return geo::vector_read::geometry_bounds(document);
        case DocumentShape::Other: break;
    }
    return std::nullopt;
}

std::vector<geo::vector_info::SchemaField> document_schema(const json& document) {
    switch (shape_of(document)) {
        case DocumentShape::Collection: {
            const json* features = collection_features(document);
            return features ? geo::vector_read::infer_schema(items_of(*features)) : std::vector<geo::vector_info::SchemaField>();
        }
        // The lone Feature is passed as a span of length one over the document itself, so it takes
        // the same inference path as a collection of one feature, without a copy.
        case DocumentShape::Feature: return geo::vector_read::infer_schema(std::span<const json>(&document, 1));
        // A bare geometry has no properties to infer fields from, so it shares the empty schema
        // with Other.
        case DocumentShape::Geometry:
        case DocumentShape::Other: break;
    }
    return {};
}

// The four functions from here to vector_schema_py share one pattern: inspect the source, then
// take the record's field if there is a record, else compute the answer from the document. With a
// record the stored count is returned as it is and no features are counted.
pyb::object feature_count_py(const pyb::object& source, const pyb::object& layer) {
    const InspectedSource inspected = inspect(source, layer);
    return pyb::int_(inspected.info ? inspected.info->feature_count : document_feature_count(inspected.document));
}

pyb::object geometry_type_py(const pyb::object& source, const pyb::object& layer) {
    const InspectedSource inspected = inspect(source, layer);
    return record_text(inspected.info ? inspected.info->geometry_type : document_geometry_type(inspected.document));
}

// Having no bounds is an error here and not a None result, for a record with empty bounds as much
// as for a document without positions. The message starts with the code "empty_feature_set".
pyb::object vector_bounds_py(const pyb::object& source, const pyb::object& layer) {
    const InspectedSource inspected = inspect(source, layer);
    const std::optional<geo::gis::Bounds> bounds =
        inspected.info ? inspected.info->bounds : document_bounds(inspected.document);
    if (!bounds) {
        raise_gis_error(geo::gis::GisError::invalid_argument("empty_feature_set: vector source has no feature bounds"));
    }
    // The tuple runs left, bottom, right, top, which is the (min x, min y, max x, max y) order the
    // docstring promises.
    return pyb::make_tuple(bounds->left, bounds->bottom, bounds->right, bounds->top);
}

pyb::object vector_schema_py(const pyb::object& source, const pyb::object& layer) {
    const InspectedSource inspected = inspect(source, layer);
    // Both sources end in the same SchemaField vector, so a schema looks alike to the caller
    // whether it was stored or inferred.
    return schema_to_py(inspected.info ? inspected.info->schema : document_schema(inspected.document));
}

// A source without a record (a plain GeoJSON dict, whatever legacy "crs" it
// has) reports its CRS as missing.
VectorInfo crs_placeholder() {
    VectorInfo info;
    // The code is the same "missing_crs" that vector_crs_to_py passes to warnings_with_code, so
    // the two strings must stay equal for this warning to be reported.
    info.warnings.emplace_back("missing_crs", "vector source has no CRS metadata", "crs_wkt");
    return info;
}

// WKT and authority are reported independently, and either one is enough to make "missing" False.
// A record with WKT but no authority gives missing False, the WKT text, and None for both
// "authority" and "axis_order".
pyb::dict vector_crs_to_py(const VectorInfo& info) {
    pyb::dict out;
    out["source_kind"] = "vector";
    out["missing"] = pyb::bool_(!info.crs_wkt && !info.crs_authority);
    // The cast to pyb::object gives both arms of the conditional a common type; "axis_order" below
    // needs it for the same reason.
    out["wkt"] = info.crs_wkt ? pyb::object(record_text(*info.crs_wkt)) : pyb::none();
    if (info.crs_authority) {
        pyb::dict authority;
        for (const auto& [key, value] : *info.crs_authority) authority[record_text(key)] = record_text(value);
        out["authority"] = authority;
    } else {
        out["authority"] = pyb::none();
    }
    // The axis order is stated only when there is an authority, whereas the policy on the next
    // line is set for every source.
    out["axis_order"] = info.crs_authority ? pyb::object(pyb::str("xy")) : pyb::none();
    out["axis_order_policy"] = "traditional_gis_xy";
    out["warnings"] = warnings_to_py(geo::gis::warnings_with_code(info.warnings, "missing_crs"));
    return out;
}

// Does not go through inspect: a source without a record gets the same placeholder answer whatever
// it holds, so turning it into JSON would be wasted work.
pyb::object vector_crs_py(const pyb::object& source, const pyb::object& layer_arg) {
    const std::optional<std::string> layer = optional_text_argument(layer_arg, "layer");
    const std::optional<VectorInfo> info = vector_info_from_source(source, layer);
    return vector_crs_to_py(info ? *info : crs_placeholder());
}

// Registers a function that builds the Python callable once a module is supplied. The closure
// keeps name and prose as bare pointers, so they must outlive the catalog's use of them; string
// literals do.
template <class F>
void add_inspection(BindingCatalog& catalog, const char* name, const char* prose, F fn) {
    catalog.add_function(name, [name, prose, fn](pyb::module_& m) {
        // Everything after kw_only has to be named by the caller: feature_count(src, "roads")
        // raises TypeError, feature_count(src, layer="roads") works. The docstring is a temporary,
        // which is enough because pybind11 copies the text while it builds the function.
        return pyb::cpp_function(fn, pyb::name(name), pyb::scope(m), pyb::arg("source"), pyb::kw_only(),
                                 pyb::arg("layer") = pyb::none(),
                                 pyb::doc(signature_doc(name, "source, *, layer=None", prose).c_str()));
    });
}

// Every inspection's docstring: its summary and result, then what they share.
#define QV_INSPECTION_DOC(summary, returns)                                                                      \
    summary "\n\n"                                                                                              \
    "Args:\n    source: a GeoJSON file path, a VectorInfo, a read_vector or reproject_vector result, an info "   \
    "dict, or a GeoJSON-like dict (a FeatureCollection, a Feature or a bare geometry).\n"                       \
    "    layer: the layer name passed to the reader when source is a path.\n\n"                                 \
    "Returns:\n    " returns "\n\n"                                                                             \
    "Raises:\n    TypeError: a layer that is not a str, or an info dict value of the wrong type.\n"            \
    "    FileNotFoundError: a path that does not exist.\n"                                                      \
    "    ValueError: a source of none of these forms, an unreadable document or an invalid info dict."

}  // namespace

// Each name given here becomes the Python function name and also heads its docstring. The
// docstrings are joined from adjacent string literals at compile time, so the macro's arguments
// must themselves be literals.
void contribute_vector_inspection(BindingCatalog& catalog) {
    add_inspection(catalog, "feature_count",
                   QV_INSPECTION_DOC("The number of features of a vector source.",
                                     "An int (a Feature counts 1, a bare geometry 1, anything else 0)."),
                   &feature_count_py);
    add_inspection(catalog, "geometry_type",
                   QV_INSPECTION_DOC("The geometry type that sums up a vector source's features.",
                                     "A str: a GeoJSON type name, or \"Empty\", \"Unknown\" or \"Mixed\"."),
                   &geometry_type_py);
    // The one inspection that adds an error of its own, the empty_feature_set ValueError, so its
    // result text mentions it beside the shared Raises section.
    add_inspection(catalog, "vector_bounds",
                   QV_INSPECTION_DOC("The coordinate extent of a vector source's features.",
                                     "A tuple (min x, min y, max x, max y) of floats in the source's CRS; a "
                                     "source without positions raises ValueError (empty_feature_set)."),
                   &vector_bounds_py);
    add_inspection(catalog, "vector_schema",
                   QV_INSPECTION_DOC("The attribute schema of a vector source.",
                                     "A list of dicts, one per field: 'name', 'type', 'nullable', 'width' and "
                                     "'precision' (None when not known)."),
                   &vector_schema_py);
    add_inspection(catalog, "vector_crs",
                   QV_INSPECTION_DOC("The CRS a vector source declares, as a description.",
                                     "A dict: 'source_kind', 'missing' (True without a CRS), 'wkt', "
                                     "'authority', 'axis_order', 'axis_order_policy' and 'warnings'."),
                   &vector_crs_py);
}
#undef QV_INSPECTION_DOC

}  // namespace qv::py::gis
