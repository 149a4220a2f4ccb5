// fetch_remote_geodata, cache_geodata and fetch_vector: arguments converted
// in a fixed order, the network wait and the cache work run with the
// interpreter lock released, the records turned into dicts whose keys come
// in a fixed order. A `cache` argument names the cache folder (a str, or a dict's
// "cache_dir") and, in a dict, may carry a mock answer ("mock_body",
// "content_type") that is checked and stored like a download.
#include <filesystem>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geo/remote/remote_fetch.hpp"
#include "geo/remote/vector_fetch.hpp"
#include "geo/vector_read/read_vector.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/record_text.hpp"
#include "py/gis/remote_py.hpp"
#include "py/gis/without_gil.hpp"

namespace qv::py::gis {

namespace {

// Converts the arguments from left to right, so with a bad url and a bad timeout the caller hears
// about the url. Then either downloads or, when `cache` carries a mock answer, hands that answer's
// bytes to the remote module; both ways end in remote_info_to_py, so the caller gets the same
// keys.
pyb::object fetch_remote_geodata_py(const pyb::object& url_arg, const pyb::object& cache, const pyb::object& timeout_arg,
                                    const pyb::object& checksum_arg) {
    const std::string url = text_argument(url_arg, "url");
    std::optional<double> timeout;
    // The timeout is converted before the mock is looked for, so a bad one is refused even when no
    // download follows.
    if (!timeout_arg.is_none()) timeout = double_argument(timeout_arg, "timeout");
    const std::optional<std::string> checksum = optional_text_argument(checksum_arg, "checksum");
    // Must come before mock_response_from_py: this call refuses a cache of an unsupported type or
    // a dict with an unknown key, while the mock reader takes anything that is not a dict as "no
    // mock".
    const std::optional<std::filesystem::path> cache_dir = cache_dir_from_py(cache);
    std::optional<MockResponse> mock = mock_response_from_py(cache);
    if (!mock) {
        // The lambda captures only C++ values, since no Python object may be touched while the
        // lock is released. The result is unwrapped after without_gil returns, because raising a
        // Python exception needs the lock again.
        auto fetched = without_gil(
            [&] { return geo::remote::fetch_remote_geodata_inner(url, cache_dir, timeout, checksum, true); });
        return remote_info_to_py(unwrap_gis(std::move(fetched)));
    }
    // The mock's body and content type are moved out, so `mock` must not be read after this call.
    // The checksum and the folder apply as for a download; the timeout has no role here.
    return remote_info_to_py(unwrap_gis(geo::remote::fetch_remote_geodata_bytes(url, std::move(mock->body),
                                                                                std::move(mock->content_type), cache_dir,
                                                                                checksum)));
}

// Looks up one key or URL in a folder that must be given: cache_dir is converted as a plain str
// path, so neither None nor the dict form of `cache` is taken here. As in the fetch, the result is
// unwrapped once the lock is held again.
pyb::object cache_geodata_py(const pyb::object& key_arg, const pyb::object& cache_dir_arg,
                             const pyb::object& refresh_arg) {
    const std::string key_or_url = text_argument(key_arg, "key_or_url");
    const std::filesystem::path cache_dir = str_path_argument(cache_dir_arg, "cache_dir");
    const bool refresh = bool_argument(refresh_arg, "refresh");
    auto found = without_gil([&] { return geo::remote::cache_geodata_value(key_or_url, cache_dir, refresh); });
    return remote_info_to_py(unwrap_gis(std::move(found)));
}

// Tells an absent text from an empty one: no value becomes None, an empty string stays an empty
// str.
pyb::object remote_optional_text(const std::optional<std::string>& text) {
    if (!text) return pyb::none();
    return record_text(*text);
}

// "path", "driver", "layer_name", "layer_count", "geometry_type",
// "feature_count", "crs_wkt", "crs_authority", "bounds", "is_georeferenced",
// "warnings", in this order.
pyb::dict fetched_vector_info_dict(const geo::vector_info::VectorInfo& info) {
    pyb::dict out;
    out["path"] = record_text(info.path);
    out["driver"] = record_text(info.driver);
    out["layer_name"] = remote_optional_text(info.layer_name);
    out["layer_count"] = pyb::int_(info.layer_count);
    out["geometry_type"] = record_text(info.geometry_type);
    out["feature_count"] = pyb::int_(info.feature_count);
    out["crs_wkt"] = remote_optional_text(info.crs_wkt);
    if (info.crs_authority) {
        pyb::dict authority;
        // Both key and value go through record_text, so a stray byte in either one cannot make the
        // whole record fail.
        for (const auto& [key, value] : *info.crs_authority) authority[record_text(key)] = record_text(value);
        out["crs_authority"] = authority;
    } else {
        // The key is set even without a value, so callers can index "crs_authority" and "bounds"
        // without testing for the key first.
        out["crs_authority"] = pyb::none();
    }
    if (info.bounds) {
        const geo::gis::Bounds& b = *info.bounds;
        out["bounds"] = pyb::make_tuple(b.left, b.bottom, b.right, b.top);
    } else {
        out["bounds"] = pyb::none();
    }
    out["is_georeferenced"] = pyb::bool_(info.is_georeferenced);
    out["warnings"] = warnings_to_py(info.warnings);
    return out;
}

// Fetches a vector file into the cache folder, reads it back from there and returns a GeoJSON-like
// dict with the layer's info and the fetch record beside the features. Every step unwraps its
// result before the next one starts, so the first failure is the one raised.
pyb::dict fetch_vector_py(const pyb::object& url_arg, const pyb::object& cache) {
    const std::string url = text_argument(url_arg, "url");
    // The URL is checked before the cache argument is looked at, and both before anything is
    // fetched.
    unwrap_gis(geo::remote::check_vector_url(url));
    // Here a folder is required, unlike in fetch_remote_geodata: the reader below works on a path,
    // so the fetched bytes have to be on disk. A `cache` of None or a dict without "cache_dir"
    // reaches this check as no folder.
    const std::filesystem::path cache_dir = unwrap_gis(geo::remote::require_vector_cache_dir(cache_dir_from_py(cache)));
    std::optional<MockResponse> mock = mock_response_from_py(cache);
    geo::remote::RemoteDatasetInfo remote;
    if (!mock) {
        // This function takes no timeout or checksum argument, so both are passed as absent.
        auto fetched = without_gil(
            [&] { return geo::remote::fetch_remote_geodata_inner(url, cache_dir, std::nullopt, std::nullopt, true); });
        remote = unwrap_gis(std::move(fetched));
    } else {
        remote = unwrap_gis(geo::remote::fetch_remote_geodata_bytes(url, std::move(mock->body), std::move(mock->content_type),
                                                                    cache_dir, std::nullopt));
    }
    // The path comes from the fetch record, not from `cache_dir`, so the file that is read is the
    // one this fetch reports.
    const std::filesystem::path path = unwrap_gis(geo::remote::fetched_vector_path(remote));
    // Runs with the interpreter lock held, as do the JSON conversions after it; only the download
    // above releases it.
    geo::vector_read::VectorReadResult read = unwrap_gis(geo::vector_read::read_vector(path));
    pyb::list features;
    for (const nlohmann::json& feature : read.features) features.append(json_to_py(feature));
    pyb::dict out;
    out["type"] = pyb::str("FeatureCollection");
    out["features"] = features;
    out["info"] = fetched_vector_info_dict(read.info);
    out["remote"] = remote_info_to_py(remote);
    // Three separate lists of warnings leave this function: the reader's here, the layer's inside
    // "info" and the fetch's inside "remote". They are not merged.
    out["warnings"] = warnings_to_py(read.warnings);
    return out;
}

}  // namespace

std::optional<std::filesystem::path> cache_dir_from_py(const pyb::handle& cache) {
    if (cache.is_none()) return std::nullopt;
    if (PyUnicode_Check(cache.ptr())) return std::filesystem::path(str_path_argument(cache, "cache"));
    if (PyDict_Check(cache.ptr())) {
        static constexpr std::array<std::string_view, 3> kKeys{"cache_dir", "mock_body", "content_type"};
        // Refusing unknown keys first matters because a missing "cache_dir" is legal: without
        // this, a misspelt {"cachedir": "/tmp/x"} would quietly count as no folder.
        refuse_unknown_keys(cache, "cache", kKeys);
        // PyDict_GetItemString returns a borrowed reference: the dict keeps the value alive and
        // nothing here may release it.
        PyObject* value = PyDict_GetItemString(cache.ptr(), "cache_dir");
        if (!value) return std::nullopt;
        return std::filesystem::path(str_path_argument(value, "cache_dir"));
    }
    raise_gis_error(geo::gis::GisError::invalid_argument(
        "invalid_argument: cache must be None, a path, or a dict with cache_dir"));
}

std::optional<MockResponse> mock_response_from_py(const pyb::handle& cache) {
    // None and str caches end here with no mock. Other types do too, which is why callers run
    // cache_dir_from_py first.
    if (!PyDict_Check(cache.ptr())) return std::nullopt;
    PyObject* body = PyDict_GetItemString(cache.ptr(), "mock_body");
    if (!body) return std::nullopt;
    MockResponse mock;
    const pyb::handle value(body);
    // str has to be tested before the sequence check, since a str is a Python sequence too and
    // would otherwise be read as a list of byte values.
    if (PyUnicode_Check(body)) {
        const std::string text = text_argument(value, "mock_body");
        mock.body.assign(text.begin(), text.end());
    } else if (PyObject_CheckBuffer(body) || PySequence_Check(body)) {
        // Any buffer or sequence gets this far; bytes_argument decides whether its items are
        // acceptable.
        mock.body = bytes_argument(value, "mock_body");
    } else {
        (void)text_argument(value, "mock_body");  // raises the str conversion error
    }
    // Looked up only once "mock_body" has been found, so a "content_type" on its own does not make
    // a mock answer.
    if (PyObject* type = PyDict_GetItemString(cache.ptr(), "content_type")) {
        mock.content_type = text_argument(pyb::handle(type), "content_type");
    }
    return mock;
}

pyb::dict remote_info_to_py(const geo::remote::RemoteDatasetInfo& info) {
    pyb::dict out;
    out["url"] = record_text(info.url);
    // Wrapping the str in pyb::object lets both branches of the conditional give a plain object.
    out["cache_path"] = info.cache_path ? pyb::object(record_text(info.cache_path->native())) : pyb::none();
    out["status"] = record_text(info.status);
    out["content_type"] = remote_optional_text(info.content_type);
    out["byte_size"] = pyb::int_(info.byte_size);
    out["checksum"] = record_text(info.checksum);
    out["etag"] = remote_optional_text(info.etag);
    out["last_modified"] = remote_optional_text(info.last_modified);
    out["from_cache"] = pyb::bool_(info.from_cache);
    out["warnings"] = warnings_to_py(info.warnings);
    return out;
}

// The signature text and the pyb::arg list are written separately, so a changed name or default
// has to be changed in both. The functions take pyb::object, so pybind11 lets any value through
// and the type errors come from the argument converters, in their order.
void contribute_remote_geodata(BindingCatalog& catalog) {
    add_function(catalog, "fetch_remote_geodata", "url, cache=None, timeout=None, checksum=None",
                 &fetch_remote_geodata_py, pyb::arg("url"), pyb::arg("cache") = pyb::none(),
                 pyb::arg("timeout") = pyb::none(), pyb::arg("checksum") = pyb::none());
    add_function(catalog, "cache_geodata", "key_or_url, cache_dir, refresh=False", &cache_geodata_py,
                 pyb::arg("key_or_url"), pyb::arg("cache_dir"), pyb::arg("refresh") = pyb::bool_(false));
    add_function(catalog, "fetch_vector", "url, cache=None", &fetch_vector_py, pyb::arg("url"),
                 pyb::arg("cache") = pyb::none());
}

}  // namespace qv::py::gis
