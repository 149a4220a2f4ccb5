// clip_vector and intersect_vectors: vector sources (paths, FeatureCollection
// dicts, earlier results) and a clip geometry in as JSON, the result
// document out as a dict. The work, the CRS decisions included, is the
// engine's; the binding converts, reads the suffix pair and raises.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geo/vector_clip/clip_vector.hpp"
#include "geo/vector_clip/intersect_vectors.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/without_gil.hpp"
#include "py/gis/string_items.hpp"

namespace qv::py::gis {

namespace {

using geo::gis::GisError;
using nlohmann::json;

// Turns the Python value into JSON that owns its data. After this the engine needs no Python
// object, which is what lets it run without the GIL.
json clip_input_json(const pyb::handle& value) { return unwrap_gis(py_to_json(value, JsonErrors::Strict)); }

// None: the defaults; a list or tuple (subclasses too) of exactly two
// strings; anything else, a single string included, is refused.
geo::vector_clip::SuffixPair suffix_pair(const pyb::handle& value) {
    // Only None selects the defaults; an empty list or tuple goes on and is refused by the length
    // check.
    if (value.is_none()) return geo::vector_clip::default_suffixes();
    std::vector<std::string> texts;
    // The explicit list and tuple tests keep out other iterables: a str would otherwise be walked
    // character by character, and "ab" would pass as the pair a and b.
    if (PyList_Check(value.ptr())) {
        texts = unwrap_gis(strings_from_iter(pyb::reinterpret_borrow<pyb::list>(value), "suffixes"));
    } else if (PyTuple_Check(value.ptr())) {
        texts = unwrap_gis(strings_from_iter(pyb::reinterpret_borrow<pyb::tuple>(value), "suffixes"));
    } else {
        raise_gis_error(GisError::invalid_argument("invalid_argument: suffixes must be a pair of strings"));
    }
    // This check also guards the two indexes below, which would run past the end for an empty or
    // one-item list.
    if (texts.size() != 2) {
        raise_gis_error(GisError::invalid_argument("invalid_argument: suffixes must contain exactly two strings"));
    }
    // The first string belongs to the left layer and the second to the right; they are moved out,
    // since texts is not used again.
    return {std::move(texts[0]), std::move(texts[1])};
}

// Converts the arguments in the order source, clip geometry, CRS, so when several are bad the
// first of them is the one raised.
pyb::object clip_vector_py(const pyb::object& source, const pyb::object& clip_geometry, const pyb::object& clip_crs) {
    const json source_value = clip_input_json(source);
    const json clip_value = clip_input_json(clip_geometry);
    std::optional<json> crs_value;
    // When None is passed the optional stays empty, which keeps "no CRS given" apart from a JSON
    // null.
    if (!clip_crs.is_none()) crs_value = clip_input_json(clip_crs);
    // Reads from the inside out. Only the engine call runs without the GIL, and the lambda touches
    // nothing but the JSON locals, which outlive the call. The GIL is needed again before
    // unwrap_gis, which may raise a Python exception, and json_to_py, which creates Python
    // objects. Moving either into the lambda would break that.
    return json_to_py(unwrap_gis(without_gil([&] { return geo::vector_clip::clip_vector_value(source_value, clip_value, crs_value); })));
}

// Both layers are converted before the suffixes are looked at, so an unconvertible layer is
// reported ahead of a bad suffix pair.
pyb::object intersect_vectors_py(const pyb::object& left, const pyb::object& right, const pyb::object& suffixes) {
    const json left_value = clip_input_json(left);
    const json right_value = clip_input_json(right);
    const geo::vector_clip::SuffixPair pair = suffix_pair(suffixes);
    // The same split as in clip_vector_py: pair holds C++ strings by now, so the lambda can read
    // it without the GIL.
    return json_to_py(unwrap_gis(without_gil([&] { return geo::vector_clip::intersect_vectors_value(left_value, right_value, pair); })));
}

}  // namespace

// For both functions the signature text repeats by hand what the pyb::arg list declares; names,
// order and defaults have to be kept equal in the two places.
void contribute_vector_clip(BindingCatalog& catalog) {
    add_documented_function(catalog, "clip_vector", "source, clip_geometry, *, clip_crs=None",
                 "Keep, of every polygon feature of a source, the part inside a polygonal clip geometry.\n\n"
                 "Each surviving feature keeps its other members and gets the clipped geometry (exact "
                 "booleans).\n\n"
                 "Args:\n    source: a GeoJSON file path, a FeatureCollection dict or an earlier result dict; "
                 "it must carry a CRS.\n"
                 "    clip_geometry: a GeoJSON geometry, Feature or FeatureCollection, polygonal.\n"
                 "    clip_crs: the clip geometry's CRS, when its metadata gives none.\n\n"
                 "Returns:\n    The result document: a FeatureCollection dict with 'info', 'operation' and "
                 "'warnings'.\n\n"
                 "Raises:\n    TypeError: arguments of the wrong type.\n"
                 "    FileNotFoundError: no such source file.\n"
                 "    ValueError: a source without a CRS, CRSs that differ, or invalid geometries.",
                 &clip_vector_py,
                 pyb::arg("source"), pyb::arg("clip_geometry"), pyb::kw_only(), pyb::arg("clip_crs") = pyb::none());
    // The default None is resolved in suffix_pair, not here, so the pair quoted in the text below
    // has to agree with what default_suffixes returns.
    add_documented_function(catalog, "intersect_vectors", "left, right, *, suffixes=None",
                 "Intersect every polygon feature of one layer with every feature of another.\n\n"
                 "One feature comes out per non-empty intersection, carrying the properties of both.\n\n"
                 "Args:\n    left, right: GeoJSON file paths, FeatureCollection dicts or earlier result dicts, "
                 "in the same CRS.\n"
                 "    suffixes: a list or tuple of two strings appended to property names present on both "
                 "sides; None for (\"_left\", \"_right\").\n\n"
                 "Returns:\n    The result document: a FeatureCollection dict with 'info', 'operation' and "
                 "'warnings'.\n\n"
                 "Raises:\n    TypeError: arguments of the wrong type.\n"
                 "    FileNotFoundError: no such source file.\n"
                 "    ValueError: bad suffixes, a source without a CRS, CRSs that differ, or invalid geometries.",
                 &intersect_vectors_py,
                 pyb::arg("left"), pyb::arg("right"), pyb::kw_only(), pyb::arg("suffixes") = pyb::none());
}

}  // namespace qv::py::gis
