// query_osm_features and parse_osm_features: arguments converted in a fixed
// order with the interpreter lock held; the query (text, download, decoding)
// runs with the lock released, so other Python threads go on during the
// network wait; the parse is pure computation and keeps the lock.
#include <optional>
#include <string>

#include "geo/gis/affine.hpp"
#include "geo/osm_features/osm_features.hpp"
#include "geo/osm_features/osm_json_text.hpp"
#include "geo/osm_query/query_osm_features.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/without_gil.hpp"

namespace qv::py::gis {

namespace {

// The order of conversion decides which error is seen: aoi, endpoint and timeout, then the box
// itself, then tags, then cache. A timeout of the wrong type is therefore reported ahead of
// disordered bounds.
pyb::object query_osm_features_py(const pyb::object& aoi_arg, const pyb::object& tags_arg,
                                  const pyb::object& cache_arg, const pyb::object& endpoint_arg,
                                  const pyb::object& timeout_arg) {
    const std::vector<double> n = number_tuple_argument(aoi_arg, "aoi", 4);
    const geo::gis::Bounds aoi{n[0], n[1], n[2], n[3]};
    const std::optional<std::string> endpoint = optional_text_argument(endpoint_arg, "endpoint");
    // None stays an empty optional, which leaves the choice of a timeout to the query layer.
    std::optional<double> timeout;
    if (!timeout_arg.is_none()) timeout = double_argument(timeout_arg, "timeout");
    // The box is judged before the tags and the cache are looked at.
    unwrap_gis(geo::gis::affine::validate_bounds_tuple(aoi, true));
    // The converter skips any dict key named "vector_info", so a tag of that name would not reach
    // the query.
    const nlohmann::json tags = unwrap_gis(py_to_json(tags_arg, JsonErrors::Lenient));
    // Scalars and lists convert without error, so the shape has to be checked afterwards:
    // "highway" arrives as a JSON string and None as a JSON null, and both are refused here. A set
    // fails earlier, with the converter's own message.
    if (!tags.is_object()) {
        raise_gis_error(geo::gis::GisError::invalid_argument("invalid_argument: tags must be a dict"));
    }
    std::optional<nlohmann::json> cache;
    if (!cache_arg.is_none()) {
        // Checked on the Python object before the conversion, so that every wrong type, a set
        // included, gets this message and not the converter's. An empty dict passes and remains a
        // cache that is present but empty.
        if (!PyDict_Check(cache_arg.ptr())) {
            raise_gis_error(geo::gis::GisError::invalid_argument("invalid_argument: cache must be None or a dict"));
        }
        cache = unwrap_gis(py_to_json(cache_arg, JsonErrors::Lenient));
    }
    // The lambda captures C++ values only. It must not touch a Python object, not even to copy a
    // handle, because reference counts may change only with the lock held. A failure comes back as
    // a value in result.
    auto result = without_gil([&] { return geo::osm_query::query_osm_features_value(aoi, tags, cache, endpoint, timeout); });
    // Unwrapping waits until the lock is held again, since both raising the error and building the
    // result use the interpreter.
    return json_to_py(unwrap_gis(std::move(result)));
}

pyb::object parse_osm_features_py(const pyb::object& osm_json_arg, const pyb::object& tags_arg) {
    nlohmann::json payload;
    // A str has to be decoded as a document; the converter would turn it into one JSON string
    // value. bytes is not a str, so it takes the other branch and is refused there.
    if (PyUnicode_Check(osm_json_arg.ptr())) {
        payload = unwrap_gis(geo::osm_features::decode_osm_json(text_argument(osm_json_arg, "osm_json")));
    } else {
        payload = unwrap_gis(py_to_json(osm_json_arg, JsonErrors::Lenient));
    }
    std::optional<nlohmann::json> filter;
    // None must skip the conversion: converted, it would become a filter that is present and holds
    // JSON null, where the parser should see no filter at all. No dict check is made here, unlike
    // in the query.
    if (!tags_arg.is_none()) filter = unwrap_gis(py_to_json(tags_arg, JsonErrors::Lenient));
    return json_to_py(unwrap_gis(geo::osm_features::parse_osm_features_value(payload, filter)));
}

}  // namespace

void contribute_osm_features(BindingCatalog& catalog) {
    // Parameters after kw_only can be given by name only, so endpoint and timeout cannot be filled
    // by a fourth or fifth positional value. The signature text repeats the names and defaults of
    // the pyb::arg list and has to change along with it.
    add_documented_function(catalog, "query_osm_features", "aoi, tags, cache=None, *, endpoint=None, timeout=None",
        "Fetch the OpenStreetMap nodes and ways of an area that carry given tags, from an Overpass endpoint.\n"
        "\n"
        "Nothing is downloaded unless an endpoint is named: a payload in the cache is used as it is, and without "
        "either the call fails. Turn the payload into features with parse_osm_features.\n"
        "\n"
        "Args:\n"
        "    aoi: (left, bottom, right, top) in degrees of longitude and latitude.\n"
        "    tags: a dict; True requires the key, a str the exact value.\n"
        "    cache: None, or a dict with 'osm_json' (a payload to use instead of a download) and/or 'cache_dir' (a "
        "folder for downloads).\n"
        "    endpoint: the Overpass interpreter URL to send the query to.\n"
        "    timeout: seconds for the download.\n"
        "\n"
        "Returns:\n"
        "    A dict: 'bounds', 'osm_json' (the decoded payload), 'query' (the Overpass QL text), 'remote' (where "
        "the data came from) and 'warnings'.\n"
        "\n"
        "Raises:\n"
        "    TypeError: arguments of the wrong type.\n"
        "    ValueError: non-finite or disordered bounds, or a payload that is not JSON.\n"
        "    RuntimeError: neither a cached payload nor an endpoint, or a failed download (network error, "
        "timeout, HTTP error status).",
                 &query_osm_features_py, pyb::arg("aoi"), pyb::arg("tags"), pyb::arg("cache") = pyb::none(),
                 pyb::kw_only(), pyb::arg("endpoint") = pyb::none(), pyb::arg("timeout") = pyb::none());
    add_documented_function(catalog, "parse_osm_features", "osm_json, tags=None",
        "Turn an Overpass JSON payload into a GeoJSON FeatureCollection in WGS 84 longitude and latitude.\n"
        "\n"
        "Tagged nodes become Points, tagged ways LineStrings (closed ones Polygons); relations and ways with "
        "missing nodes are counted under 'skipped'.\n"
        "\n"
        "Args:\n"
        "    osm_json: the payload, as JSON text or as decoded Python values (query_osm_features' 'osm_json').\n"
        "    tags: None to keep every tagged element, or a dict of tags an element must match.\n"
        "\n"
        "Returns:\n"
        "    A dict: 'bounds' (list, or None), 'crs' (EPSG:4326), 'features', 'skipped' (counters), 'type' "
        "(\"FeatureCollection\") and 'warnings'.\n"
        "\n"
        "Raises:\n"
        "    ValueError: text that is not JSON, or a payload without an 'elements' list.",
        &parse_osm_features_py,
                 pyb::arg("osm_json"), pyb::arg("tags") = pyb::none());
}

}  // namespace qv::py::gis
