// decode_terrarium_dem and build_terrarium_dem: heights from Terrarium
// pixels (a uint8 array or an image file) and DEMs joined from the tiles
// covering an area. The builder's downloads run with the interpreter lock
// released, one at a time; everything else holds it.
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pybind11/numpy.h>

#include "geo/crs/crs_codes.hpp"
#include "geo/crs/crs_label.hpp"
#include "geo/remote/remote_fetch.hpp"
#include "geo/terrarium/terrarium_builder.hpp"
#include "geo/terrarium/terrarium_decode.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/record_text.hpp"
#include "py/gis/web_tile_py.hpp"
#include "py/gis/without_gil.hpp"

namespace qv::py::gis {

namespace {

// Reported by both the decoder and the builder, so their results carry the same height system
// name.
constexpr const char* kTerrariumHeightSystem = "orthometric_egm96";

// A uint8 array of shape (height, width, 3), in any layout, read in its
// logical order.
geo::gis::RasterArray terrarium_array_heights(const pyb::handle& value) {
    // Stays false for anything that is not a NumPy array, so a list or a number gets the same
    // dtype error as an array of floats.
    bool is_uint8 = false;
    if (pyb::isinstance<pyb::array>(value)) {
        const pyb::dtype dtype = pyb::reinterpret_borrow<pyb::array>(value).dtype();
        // Kind 'u' with one byte per item accepts uint8 alone: int8 has kind 'i', bool has kind
        // 'b', and uint16 takes two bytes.
        is_uint8 = dtype.kind() == 'u' && dtype.itemsize() == 1;
    }
    if (!is_uint8) {
        raise_gis_error(
            geo::gis::GisError::unsupported_dtype("unsupported_dtype: Terrarium input must be uint8 ndarray or PNG path"));
    }
    // A plain borrow is enough, as the dtype test above passes only for arrays.
    const auto array = pyb::reinterpret_borrow<pyb::array>(value);
    // The number of dimensions is tested first because shape(2) exists only from three on. A (256,
    // 256) array fails the first test, a (256, 256, 4) one with an alpha channel the second.
    if (array.ndim() != 3 || array.shape(2) != 3) {
        raise_gis_error(
            geo::gis::GisError::invalid_shape("shape_mismatch: Terrarium input must be shaped (height, width, 3)"));
    }
    // The decoder reads one flat run of bytes, so a transposed or sliced array has to be brought
    // into C order first; one already laid out that way need not be copied.
    const auto contiguous = pyb::array_t<std::uint8_t, pyb::array::c_style | pyb::array::forcecast>::ensure(value);
    if (!contiguous) throw pyb::error_already_set();
    // The span points into the buffer of `contiguous`, which has to stay alive until the decoding
    // has returned. For a 256 x 256 tile it covers 196608 bytes.
    const std::span<const std::uint8_t> pixels(contiguous.data(), static_cast<std::size_t>(contiguous.size()));
    // Height comes from the first axis and width from the second: shape (256, 512, 3) gives 256
    // rows of 512 columns.
    return unwrap_gis(geo::terrarium::decode_terrarium_rgb(pixels, static_cast<std::size_t>(array.shape(0)),
                                                           static_cast<std::size_t>(array.shape(1))));
}

// A str is taken as a file path and everything else as an array. A pathlib.Path is not a str, so
// it goes to the array branch and is refused there.
pyb::dict decode_terrarium_dem_py(const pyb::object& source) {
    const geo::gis::RasterArray heights = PyUnicode_Check(source.ptr())
                                         ? unwrap_gis(geo::terrarium::decode_terrarium_png_file(
                                               str_path_argument(source, "rgb_array_or_path")))
                                         : terrarium_array_heights(source);
    // Starting from the opposite infinities lets the first height set both bounds without a
    // special case.
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    // The heights are read as float, so both ways of decoding have to produce float32 arrays; a
    // change of sample type would have to change this line too.
    for (const float value : *heights.data().get<float>()) {
        const double wide = value;
        if (std::isnan(wide)) continue;
        low = std::min(low, wide);
        high = std::max(high, wide);
    }
    pyb::dict out;
    out["array"] = raster_array_to_py(heights);
    out["info"] = raster_info_to_py_dict(geo::terrarium::terrarium_pixel_info(heights.height(), heights.width()));
    out["encoding"] = pyb::str("terrarium");
    out["height_system"] = pyb::str(kTerrariumHeightSystem);
    out["nodata"] = pyb::none();
    // Counts every cell of the plane, in keeping with "nodata" being None: each colour triple
    // stands for a height, so a 256 x 256 tile gives 65536.
    out["valid_count"] = pyb::int_(heights.plane_size());
    out["min"] = pyb::float_(low);
    out["max"] = pyb::float_(high);
    out["warnings"] = pyb::list();
    return out;
}

// A str key of a dict: absent is none; present must be a str.
std::optional<std::string> terrarium_cache_text(const pyb::handle& cache, const char* key, bool is_path) {
    // A borrowed reference, or null when the key is absent; the cache dict keeps the value alive
    // during the conversion.
    PyObject* value = PyDict_GetItemString(cache.ptr(), key);
    if (!value) return std::nullopt;
    // The key also serves as the argument name in the error, so a bad value is reported under
    // "cache_dir" or "url_template".
    return is_path ? str_path_argument(pyb::handle(value), key) : text_argument(pyb::handle(value), key);
}

pyb::list terrarium_manifest_to_py(const std::vector<geo::terrarium::TerrariumManifestEntry>& manifest) {
    pyb::list out;
    for (const geo::terrarium::TerrariumManifestEntry& entry : manifest) {
        pyb::dict item;
        item["z"] = pyb::int_(entry.z);
        item["x"] = pyb::int_(entry.x);
        item["y"] = pyb::int_(entry.y);
        // The path is a file name from disk and need not be valid UTF-8, hence record_text and not
        // a plain str.
        item["path"] = record_text(entry.path.native());
        item["status"] = record_text(entry.status);
        out.append(item);
    }
    return out;
}

// None or EPSG:3857: the tiles' own grid; EPSG:4326: resampled to latitude.
geo::terrarium::TerrariumGrid terrarium_grid_argument(const pyb::object& crs_arg) {
    // Returns early, which also makes the dereference of `text` below valid: the optional is empty
    // only for None.
    if (crs_arg.is_none()) return geo::terrarium::TerrariumGrid::WebMercator;
    const std::optional<std::string> text = optional_text_argument(crs_arg, "crs");
    const auto spec = unwrap_gis(geo::crs::parse_crs_string(*text));
    // The choice goes by EPSG code and not by the spelling, so any text that parses to code 3857
    // or 4326 is accepted. Another CRS, such as EPSG:32633, may parse well and still be refused at
    // the end.
    const auto code = geo::crs::epsg_code(spec);
    if (code == 3857u) return geo::terrarium::TerrariumGrid::WebMercator;
    if (code == 4326u) return geo::terrarium::TerrariumGrid::Geographic;
    raise_gis_error(geo::gis::GisError::invalid_argument(
        "invalid_argument: build_terrarium_dem crs must be EPSG:3857 (the tiles' grid) or EPSG:4326"));
}

// Gathers the request from the arguments, wraps the downloader in a callback and leaves the choice
// between stored and downloaded tiles to the builder. The conversions run in the order crs,
// bounds, zoom, url_template, timeout, cache, and the first bad one is the one raised.
pyb::dict build_terrarium_dem_py(const pyb::object& bounds_arg, const pyb::object& zoom_arg, const pyb::object& cache,
                                 const pyb::object& url_template_arg, const pyb::object& timeout_arg,
                                 const pyb::object& crs_arg) {
    geo::terrarium::TerrariumRequest request;
    request.grid = terrarium_grid_argument(crs_arg);
    request.bounds = web_tile_bounds_argument(bounds_arg);
    request.zoom = web_tile_zoom_argument(zoom_arg);
    const std::optional<std::string> url_template = optional_text_argument(url_template_arg, "url_template");
    std::optional<double> timeout;
    if (!timeout_arg.is_none()) timeout = double_argument(timeout_arg, "timeout");
    // The three accepted forms are tested in turn: a str sets the folder, a dict may set the
    // folder, the template or both, and None sets neither. Other objects, a pathlib.Path among
    // them, are refused.
    if (PyUnicode_Check(cache.ptr())) {
        request.tile_dir = std::filesystem::path(str_path_argument(cache, "cache"));
    } else if (PyDict_Check(cache.ptr())) {
        // This dict has its own keys: "mock_body" and "content_type", which the `cache` of the
        // fetch functions accepts, are refused here.
        static constexpr std::array<std::string_view, 2> kKeys{"cache_dir", "url_template"};
        refuse_unknown_keys(cache, "cache", kKeys);
        // Assigned only when the key is there, so a dict with just "url_template" leaves the
        // request without a tile folder.
        if (auto dir = terrarium_cache_text(cache, "cache_dir", true)) request.tile_dir = std::filesystem::path(*dir);
        request.url_template = terrarium_cache_text(cache, "url_template", false);
    } else if (!cache.is_none()) {
        raise_gis_error(
            geo::gis::GisError::invalid_argument("invalid_argument: cache must be None, path, or dict with cache_dir"));
    }
    // Has to come after the cache dict is read, so that the argument overwrites it: a cache of
    // {"url_template": A} with url_template=B uses B.
    if (url_template) request.url_template = url_template;
    // The builder calls this with the lock held, and each call releases it for one download only.
    // `timeout` is captured by reference, which holds because the builder finishes before this
    // function returns.
    const geo::terrarium::TerrariumDownload download = [&timeout](const std::string& url) {
        return without_gil([&]() -> geo::gis::GisResult<std::vector<std::uint8_t>> {
            auto payload = geo::remote::fetch_remote_geodata_payload(url, std::nullopt, timeout);
            // A failure goes back as a result and is not raised: no Python exception may be made
            // without the lock, and the builder needs to see the error to go on with the other
            // tiles.
            if (!payload) return geo::gis::fail(std::move(payload).error());
            return std::move(payload->bytes);
        });
    };
    // A request with neither a folder nor a template is not checked above; the builder refuses it,
    // and its error is raised here.
    const geo::terrarium::TerrariumDem dem = unwrap_gis(geo::terrarium::build_terrarium_dem(request, download));
    pyb::dict out;
    out["array"] = raster_array_to_py(dem.array);
    out["info"] = raster_info_to_py_dict(dem.info);
    out["height_system"] = pyb::str(kTerrariumHeightSystem);
    out["tile_count"] = pyb::int_(dem.tile_count);
    out["manifest"] = terrarium_manifest_to_py(dem.manifest);
    out["warnings"] = warnings_to_py(dem.warnings);
    return out;
}

}  // namespace

// The docstrings repeat rules kept elsewhere, such as the accepted shapes, the crs choices and the
// precedence of url_template, so a change to those rules has to be carried over here by hand.
void contribute_terrarium(BindingCatalog& catalog) {
    add_documented_function(catalog, "decode_terrarium_dem", "rgb_array_or_path",
        "Decode Terrarium-encoded elevation pixels (height = R * 256 + G + B / 256 - 32768 metres).\n"
        "\n"
        "Args:\n"
        "    rgb_array_or_path: a uint8 array of shape (rows, columns, 3), or the path (a str) of an image file "
        "such as a PNG tile.\n"
        "\n"
        "Returns:\n"
        "    A dict: 'array' (float32, shape (1, rows, columns)), 'info' (pixel coordinates), 'encoding', "
        "'height_system' (\"orthometric_egm96\"), 'nodata' (None), 'valid_count', 'min', 'max' and 'warnings'.\n"
        "\n"
        "Raises:\n"
        "    TypeError: an array that is not uint8, or another kind of argument.\n"
        "    ValueError: an array of another shape.\n"
        "    OSError: a file that cannot be read.\n"
        "    RuntimeError: a file that is not a decodable image.",
        &decode_terrarium_dem_py,
                 pyb::arg("rgb_array_or_path"));
    // Bounds, zoom and cache may be positional; what follows pyb::kw_only() has to be named,
    // matching the "*" in the signature text.
    add_documented_function(catalog, "build_terrarium_dem",
        "bounds, zoom, cache=None, *, url_template=None, timeout=None, crs=None",
        "Build a DEM of an area from the Terrarium web elevation tiles that cover it at one zoom level.\n"
        "\n"
        "Each tile is taken from the tile folder ({z}/{x}/{y}.png) when it is there, otherwise downloaded from the "
        "URL template and stored; missing tiles leave a partial mosaic, with warnings.\n"
        "\n"
        "Args:\n"
        "    bounds: (left, bottom, right, top) in degrees of longitude and latitude.\n"
        "    zoom: the web map zoom level.\n"
        "    cache: None, a tile folder (str), or a dict with 'cache_dir' and/or 'url_template'.\n"
        "    url_template: a URL with {z}, {x} and {y}; wins over the cache dict's.\n"
        "    timeout: seconds for each download.\n"
        "    crs: None or \"EPSG:3857\" for the tiles' own grid, \"EPSG:4326\" to resample to longitude and "
        "latitude.\n"
        "\n"
        "Returns:\n"
        "    A dict: 'array' (float32, shape (1, rows, columns)), 'info', 'height_system', 'tile_count', "
        "'manifest' (z, x, y, path and status per tile) and 'warnings'.\n"
        "\n"
        "Raises:\n"
        "    TypeError: arguments of the wrong type.\n"
        "    ValueError: bad bounds, a zoom out of range, or another crs.\n"
        "    RuntimeError: neither a tile folder nor a URL template, or a tile that is not a decodable image.",
                 &build_terrarium_dem_py,
                 pyb::arg("bounds"), pyb::arg("zoom"), pyb::arg("cache") = pyb::none(), pyb::kw_only(),
                 pyb::arg("url_template") = pyb::none(), pyb::arg("timeout") = pyb::none(),
                 pyb::arg("crs") = pyb::none());
}

}  // namespace qv::py::gis
