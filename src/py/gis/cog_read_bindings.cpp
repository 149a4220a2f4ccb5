// read_cog: one call that reads a GeoTIFF, local or remote, whole or one
// window, and says how it got the pixels. The network steps (the range read
// of a remote window, the whole-file download) run without the interpreter
// lock; the local decode and the conversion to Python objects hold it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geo/scene_domain/cog_read.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/without_gil.hpp"

namespace qv::py::gis {

namespace {

namespace cr = geo::scene_domain::cog_read;

// None, or a tuple (not a list) of four ints: offsets in the signed 64-bit
// range, width and height in the unsigned 32-bit one.
std::optional<geo::gis::PixelWindow> cog_window_argument(const pyb::handle& value) {
    // None gives an empty optional, which the readers take as the whole raster.
    if (value.is_none()) return std::nullopt;
    if (!PyTuple_Check(value.ptr())) {
        raise_exception(PyExc_TypeError, "argument 'window': expected a tuple (col_off, row_off, width, height) or "
                                         "None, not " + python_type_name(value));
    }
    // PyTuple_GET_SIZE and PyTuple_GET_ITEM check nothing themselves, so the tuple test above and
    // this length test must both come before any item is read.
    if (PyTuple_GET_SIZE(value.ptr()) != 4) {
        raise_exception(PyExc_ValueError, "argument 'window': expected a tuple of length 4 (got " +
                                              std::to_string(PyTuple_GET_SIZE(value.ptr())) + ")");
    }
    // The item is a borrowed reference and the handle does not own it; the caller's tuple keeps it
    // alive while it is converted.
    const auto item = [&](Py_ssize_t i) { return pyb::handle(PyTuple_GET_ITEM(value.ptr(), i)); };
    // Braces evaluate from left to right, so the first bad item is the one reported. An offset of
    // -1 passes this conversion, a width of -1 does not; whether the window fits the raster is not
    // decided here.
    return geo::gis::PixelWindow{i64_index_argument(item(0), "window"), i64_index_argument(item(1), "window"),
                                 u32_index_argument(item(2), "window"), u32_index_argument(item(3), "window")};
}

// For checks that yield no value: success falls through, and a failure leaves as a Python
// exception.
void raise_cog_check_failure(geo::gis::GisResult<void>&& checked) {
    if (!checked.ok()) raise_gis_error(std::move(checked).error());
}

// None means the block sizes are unknown, which stays distinct from an empty list. Each entry is a
// (width, height) tuple.
pyb::object block_sizes_py(const std::optional<std::vector<geo::gis::BlockSize>>& sizes) {
    if (!sizes) return pyb::none();
    pyb::list out;
    for (const geo::gis::BlockSize& size : *sizes) out.append(pyb::make_tuple(size.width, size.height));
    return out;
}

pyb::object optional_text_py(const std::optional<std::string>& text) {
    return text ? pyb::object(pyb::str(*text)) : pyb::none();
}

// Shared by the local, range-read and download paths, so all three return the same keys. The
// caller's warnings on how the pixels were obtained come before those of the read itself.
pyb::dict read_cog_result_to_py(const cr::RasterReadResult& read, std::vector<geo::gis::RasterWarning> warnings) {
    pyb::dict out;
    out["array"] = raster_array_to_py(read.array);
    out["info"] = raster_info_to_py_dict(read.info);
    out["window"] = read.window ? pyb::object(pyb::make_tuple(read.window->col_off, read.window->row_off,
                                                              read.window->width, read.window->height))
                                : pyb::none();
    out["overview"] = pyb::none();
    // Looks at the tiling alone: true for "tiled", false for other text and also when the tiling
    // is unknown, as an empty optional never equals a filled one.
    out["is_cog_like"] = pyb::bool_(read.info.tiling == std::optional<std::string>("tiled"));
    pyb::dict tile_info;
    tile_info["tiling"] = optional_text_py(read.info.tiling);
    tile_info["block_size"] = block_sizes_py(read.info.block_size);
    tile_info["compression"] = optional_text_py(read.info.compression);
    out["tile_info"] = tile_info;
    // warnings is taken by value, so appending here changes only this function's copy.
    warnings.insert(warnings.end(), read.warnings.begin(), read.warnings.end());
    out["warnings"] = warnings_to_py(warnings);
    return out;
}

// Chooses between three routes: a local file is decoded directly, a remote window is first tried
// with range requests, and everything else remote is downloaded and then decoded like a local
// file. All arguments are converted and the overview level is checked before any file or network
// access.
pyb::dict read_cog_py(const pyb::object& path_or_url, const pyb::object& window, const pyb::object& overview) {
    const std::string text = text_argument(path_or_url, "path_or_url");
    const std::optional<geo::gis::PixelWindow> pixel_window = cog_window_argument(window);
    const std::optional<std::int64_t> level =
        overview.is_none() ? std::nullopt : std::optional<std::int64_t>(i64_index_argument(overview, "overview"));
    // The level is used for this check only and is not handed to the readers.
    raise_cog_check_failure(cr::check_overview(level));

    // The argument is read again as a path only once it is known to be local, since a URL has no
    // use for path handling.
    if (!cr::is_remote(text)) {
        const std::string path = str_path_argument(path_or_url, "path_or_url");
        return read_cog_result_to_py(unwrap_gis(cr::read_local_cog(path, pixel_window)), {});
    }
    // Stays empty when the whole raster is wanted, because then no range read was attempted and
    // there is no failure to explain.
    std::optional<std::string> fallback_reason;
    if (pixel_window) {
        // Checked before the request, so a window of unusable size costs no network traffic.
        raise_cog_check_failure(cr::check_window_size(*pixel_window));
        // The lambda works on C++ values only, as it runs without the interpreter lock. unwrap_gis
        // stands outside it because raising a Python exception needs the lock back.
        cr::RangeAttempt attempt = unwrap_gis(without_gil([&] { return cr::try_range_window_read(text, *pixel_window); }));
        // An attempt can succeed as a call and still carry no result. That is not an error: its
        // reason is kept and the whole file is downloaded instead. Real errors have already been
        // raised by unwrap_gis.
        if (attempt.result) return read_cog_result_to_py(*attempt.result, {cr::range_read_warning()});
        fallback_reason = std::move(attempt.fallback_reason);
    }
    cr::CogDownload download = unwrap_gis(without_gil([&] { return cr::download_remote_cog(text, fallback_reason); }));
    // The window is applied only now, to the downloaded file, so a remote window gives the same
    // kind of result on either route.
    cr::RasterReadResult read = unwrap_gis(cr::read_local_cog(download.path, pixel_window));
    return read_cog_result_to_py(read, std::move(download.warnings));
}

}  // namespace

void contribute_cog_read(BindingCatalog& catalog) {
    // All three arguments may be given by position. The defaults stand both in the signature text
    // and in the pyb::arg list and have to be changed together.
    add_documented_function(catalog, "read_cog", "path_or_url, window=None, overview=None",
        "Read a Cloud Optimized GeoTIFF from a file or an http(s) URL, optionally one window.\n"
        "\n"
        "A remote file is streamed with HTTP range requests where the server allows; otherwise it is downloaded "
        "whole into quarvex/cog_cache under the temporary directory and the window applied after decoding (a "
        "warning says which).\n"
        "\n"
        "Args:\n"
        "    path_or_url: a local path or an http(s) URL.\n"
        "    window: (col_off, row_off, width, height) as a tuple of ints; None for the whole raster.\n"
        "    overview: None or 0, the full-resolution image; other levels are refused.\n"
        "\n"
        "Returns:\n"
        "    A dict: 'array' (bands, rows, columns) in the file's sample type, 'info' (the raster's metadata, for "
        "a window its size and shifted transform), 'window' (echoed, or None), 'overview' (None), 'is_cog_like', "
        "'tile_info' (tiling, block sizes, compression) and 'warnings'.\n"
        "\n"
        "Raises:\n"
        "    TypeError: arguments of the wrong type (a window list included).\n"
        "    OverflowError: an integer out of range.\n"
        "    FileNotFoundError: a local path that does not exist.\n"
        "    ValueError: an overview level other than 0, or an empty or out-of-range window.\n"
        "    RuntimeError: a file that is not a readable GeoTIFF, or a failed download.",
                 &read_cog_py,
                 pyb::arg("path_or_url"), pyb::arg("window") = pyb::none(), pyb::arg("overview") = pyb::none());
}

}  // namespace qv::py::gis
