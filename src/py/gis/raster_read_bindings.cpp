// The raster reading and masking functions: read_raster_info,
// read_raster, read_raster_window, read_raster_mask and apply_nodata. Each
// converts its arguments in a fixed order, calls the readers, and returns a
// RasterInfo or a dict whose keys come in a fixed order. Nothing stays open
// or cached between calls.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "geo/raster_read/pixel_reader.hpp"
#include "geo/raster_read/raster_masks.hpp"
#include "geo/raster_read/raster_reader.hpp"
#include "geo/raster_read/window_read.hpp"
#include "geo/tiff_metadata/raster_info_reader.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/without_gil.hpp"
#include "py/exceptions.hpp"

namespace qv::py::gis {

namespace {

using geo::gis::GisError;
namespace ri = geo::raster_read;

// The value of "mask_polarity" wherever a mask is returned: True marks a valid pixel, the reverse
// of numpy.ma, where True marks a masked one.
constexpr const char* kTrueValid = "true_valid";

// An int under the index protocol (a float never) within the signed 64-bit
// range, or nothing with the interpreter's error cleared.
std::optional<std::int64_t> exact_i64(const pyb::handle& value) {
    // A bool passes, since Python's bool is an int: True reads as 1. The float test comes first so
    // that a float subclass defining __index__ is refused too.
    if (PyFloat_Check(value.ptr()) || !PyIndex_Check(value.ptr())) return std::nullopt;
    const pyb::object index = pyb::reinterpret_steal<pyb::object>(PyNumber_Index(value.ptr()));
    if (!index) {
        clear_conversion_error();
        return std::nullopt;
    }
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // -1 is both a legal value and the failure return, so the pending error has to be asked for. A
    // number beyond 64 bits, such as 2**63, sets overflow without raising an exception, which is
    // why both conditions are tested.
    if (overflow != 0 || (number == -1 && PyErr_Occurred())) {
        clear_conversion_error();
        return std::nullopt;
    }
    return number;
}

// The four ints of a tuple, or nothing when it is no 4-tuple of ints.
std::optional<std::array<std::int64_t, 4>> four_ints(const pyb::handle& value) {
    // A list of four ints does not qualify. What follows depends on the caller: window_argument
    // refuses it, while read_raster_window goes on to treat it as bounds.
    if (!PyTuple_Check(value.ptr()) || PyTuple_GET_SIZE(value.ptr()) != 4) return std::nullopt;
    std::array<std::int64_t, 4> out{};
    for (Py_ssize_t i = 0; i < 4; ++i) {
        const auto number = exact_i64(PyTuple_GET_ITEM(value.ptr(), i));
        if (!number) return std::nullopt;
        out[static_cast<std::size_t>(i)] = *number;
    }
    return out;
}

// Unlike exact_i64, this lets an exception raised by the object's own __index__ reach the Python
// caller unchanged.
std::uint16_t band_number(const pyb::handle& value) {
    const pyb::object index = pyb::reinterpret_steal<pyb::object>(PyNumber_Index(value.ptr()));
    if (!index) throw pyb::error_already_set();
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (number == -1 && PyErr_Occurred()) throw pyb::error_already_set();
    // An overflowing int comes back as -1 with overflow set and no exception, so it is caught here
    // together with the range. Without the upper limit the cast below would wrap 65537 to band 1.
    if (overflow != 0 || number < 0 || number > std::numeric_limits<std::uint16_t>::max()) {
        raise_gis_error(GisError::invalid_argument("bands are 1-based positive integers"));
    }
    return static_cast<std::uint16_t>(number);
}

// None means no selection and is passed on as such, and a single int becomes a selection of one. A
// sequence keeps its order and its repeats: [3, 1, 3] gives three entries.
std::optional<ri::BandSelection> bands_argument(const pyb::handle& value) {
    if (value.is_none()) return std::nullopt;
    if (PyIndex_Check(value.ptr()) && !PyFloat_Check(value.ptr())) return ri::BandSelection{band_number(value)};
    const auto refuse = [] { raise_gis_error(GisError::invalid_argument("bands must be an int or sequence of ints")); };
    // A str counts as a sequence in Python, so it is excluded by name; an empty one would
    // otherwise pass as an empty selection. Dicts and sets fail the sequence check.
    if (PyUnicode_Check(value.ptr()) || !PySequence_Check(value.ptr())) refuse();
    // A snapshot that holds its items: converting one cannot free another.
    const pyb::object items = pyb::reinterpret_steal<pyb::object>(PySequence_Fast(value.ptr(), ""));
    if (!items) {
        // The interpreter's pending error is cleared first, so that the caller sees the message
        // about bands in its place.
        clear_conversion_error();
        refuse();
    }
    ri::BandSelection bands;
    const Py_ssize_t length = PySequence_Fast_GET_SIZE(items.ptr());
    for (Py_ssize_t i = 0; i < length; ++i) {
        const pyb::handle item = PySequence_Fast_GET_ITEM(items.ptr(), i);
        // Tested per item before the conversion, so [1, 2.0] gets the message about the argument's
        // form, while [1, -2] gets the one about the band's value.
        if (PyFloat_Check(item.ptr()) || !PyIndex_Check(item.ptr())) refuse();
        bands.push_back(band_number(item));
    }
    return bands;
}

std::optional<geo::gis::PixelWindow> window_argument(const pyb::handle& value) {
    if (value.is_none()) return std::nullopt;
    // Tuple and dict meet in pixel_window_from_i64, so both forms are held to the same limits. A
    // 4-tuple with a float in it yields nothing here and falls through to the refusal at the end.
    if (const auto n = four_ints(value)) return unwrap_gis(geo::gis::pixel_window_from_i64((*n)[0], (*n)[1], (*n)[2], (*n)[3]));
    if (PyDict_Check(value.ptr())) {
        static constexpr std::array<std::string_view, 4> kKeys{"col_off", "row_off", "width", "height"};
        // Checked before the values are read, so a misspelled key is reported as unknown.
        refuse_unknown_keys(value, "window", kKeys);
        // Read into named locals because C++ leaves the evaluation order of function arguments
        // open. This way the first bad key in the order col_off, row_off, width, height decides
        // the error.
        const std::int64_t col_off = read_window_dict_i64(value, "col_off");
        const std::int64_t row_off = read_window_dict_i64(value, "row_off");
        const std::int64_t width = read_window_dict_i64(value, "width");
        const std::int64_t height = read_window_dict_i64(value, "height");
        return unwrap_gis(geo::gis::pixel_window_from_i64(col_off, row_off, width, height));
    }
    raise_gis_error(GisError::invalid_argument("window must be (col_off, row_off, width, height) or a dict"));
}

// read_raster_window's pixel window: four ints whose sizes are unsigned
// 32-bit; anything else is taken as bounds.
std::optional<geo::gis::PixelWindow> pixel_window_or_nothing(const pyb::handle& value) {
    // (0, 0, 256, 256) is a pixel window, but (0.0, 0, 256, 256) is not, because one float is
    // enough to make the tuple bounds. Bounds written as four ints are therefore read as offsets
    // and sizes if the last two fit. The range test also protects the narrowing casts below.
    // Offsets may be negative.
    const auto n = four_ints(value);
    constexpr std::int64_t kMaxExtent = std::numeric_limits<std::uint32_t>::max();
    if (!n || (*n)[2] < 0 || (*n)[2] > kMaxExtent || (*n)[3] < 0 || (*n)[3] > kMaxExtent) return std::nullopt;
    return geo::gis::PixelWindow{(*n)[0], (*n)[1], static_cast<std::uint32_t>((*n)[2]), static_cast<std::uint32_t>((*n)[3])};
}

pyb::tuple window_tuple(const geo::gis::PixelWindow& w) { return pyb::make_tuple(w.col_off, w.row_off, w.width, w.height); }

pyb::tuple transform_tuple(const geo::gis::AffineTransform& t) {
    const auto& k = t.coefficients();
    return pyb::make_tuple(k[0], k[1], k[2], k[3], k[4], k[5]);
}

pyb::list nodata_list(const geo::gis::NodataPerBand& nodata) {
    pyb::list out;
    // The cast to pyb::object gives both arms a common type. A band without nodata still adds an
    // entry, None, so positions keep matching the bands.
    for (const auto& value : nodata) out.append(value ? pyb::object(pyb::float_(*value)) : pyb::none());
    return out;
}

pyb::object mask_array(const std::vector<std::uint8_t>& mask, std::size_t bands, std::size_t height,
                       std::size_t width) {
    // Nonzero bytes become True. The mask has to hold bands * height * width flags: 24 for 2 bands
    // of 3 rows by 4 columns.
    return bool_array_to_py_shape(std::vector<bool>(mask.begin(), mask.end()), bands, height, width);
}

// The "mask" and "mask_polarity" entries: both None without a mask.
void put_mask(pyb::dict& out, const std::optional<std::vector<std::uint8_t>>& mask, const geo::gis::RasterArray& array) {
    // Both keys are set in either case, so Python code can read them without testing for their
    // presence.
    out["mask"] = mask ? mask_array(*mask, array.bands(), array.height(), array.width()) : pyb::none();
    out["mask_polarity"] = mask ? pyb::object(pyb::str(kTrueValid)) : pyb::none();
}

// The whole file decoded with the interpreter let go: other Python threads
// run meanwhile. Nothing in it touches Python.
geo::gis::GisResult<geo::raster_read::RasterPixels> read_pixels_unlocked(const std::string& file) {
    // The result is returned still wrapped. The callers unwrap it once the lock is held again,
    // because raising a Python exception needs the interpreter.
    return without_gil([&] { return geo::raster_read::read_raster_data(file); });
}

// Returns a RasterInfo instance, where the pixel functions return dicts, and keeps the interpreter
// lock while it reads.
pyb::object read_raster_info_py(const pyb::object& path) {
    const std::string file = str_path_argument(path, "path");
    return raster_info_to_py(unwrap_gis(geo::tiff_metadata::read_raster_info(file)));
}

pyb::dict read_raster_py(const pyb::object& path, const pyb::object& bands, const pyb::object& window,
                         const pyb::object& masked) {
    // The conversion order (path, masked, bands, window) decides which error is raised when
    // several arguments are bad. The file is not opened until these four have passed.
    const std::string file = str_path_argument(path, "path");
    const bool with_mask = bool_argument(masked, "masked");
    const auto selection = bands_argument(bands);
    const auto pixel_window = window_argument(window);
    // Decoding a large file takes a while: other Python threads run
    // meanwhile. Nothing below touches Python.
    ri::RasterReadResult read =
        unwrap_gis(without_gil([&] { return ri::read_raster(file, selection, pixel_window, with_mask); }));

    pyb::dict out;
    out["array"] = raster_array_to_py(read.array);
    out["info"] = raster_info_to_py_dict(read.info);
    pyb::tuple band_tuple(read.bands.size());
    for (std::size_t i = 0; i < read.bands.size(); ++i) band_tuple[i] = pyb::int_(read.bands[i]);
    out["bands"] = band_tuple;
    // The window and its transform come from the reader's result and not from the argument, and
    // each is None when the reader reports none.
    out["window"] = read.window ? pyb::object(window_tuple(*read.window)) : pyb::none();
    out["window_transform"] = read.window_transform ? pyb::object(transform_tuple(*read.window_transform)) : pyb::none();
    put_mask(out, read.mask, read.array);
    out["nodata_per_band"] = nodata_list(read.nodata_per_band);
    out["warnings"] = warnings_to_py(read.warnings);
    return out;
}

pyb::dict read_raster_window_py(const pyb::object& path, const pyb::object& bounds_or_window,
                                const pyb::object& boundless, const pyb::object& masked) {
    const std::string file = str_path_argument(path, "path");
    const bool pad = bool_argument(boundless, "boundless");
    const bool with_mask = bool_argument(masked, "masked");
    // The whole raster is decoded before the window argument is looked at, so an unreadable file
    // is reported ahead of malformed bounds. The window is then cut from the pixels in memory.
    const auto pixels = unwrap_gis(read_pixels_unlocked(file));
    ri::WindowRequest request;
    // The pixel form is tried first, and whatever it does not accept goes to extract_bounds_arg,
    // which raises if it is no bounds either.
    if (const auto window = pixel_window_or_nothing(bounds_or_window)) {
        request = *window;
    } else {
        BoundsArgument bounds = extract_bounds_arg(bounds_or_window);
        request = ri::BoundsRequest{bounds.bounds, std::move(bounds.crs)};
    }
    ri::WindowReadResult read = unwrap_grid(ri::read_window(pixels, request, pad, with_mask));

    pyb::dict out;
    out["array"] = raster_array_to_py(read.array);
    out["window"] = window_tuple(read.window);
    out["window_transform"] = transform_tuple(read.window_transform);
    out["info"] = raster_info_to_py_dict(read.info);
    put_mask(out, read.mask, read.array);
    return out;
}

pyb::dict read_raster_mask_py(const pyb::object& path, const pyb::object& band) {
    const std::string file = str_path_argument(path, "path");
    // Converted before the file is read, so a value that is no unsigned int fails without the cost
    // of decoding. Whether the band exists is left to raster_mask, which has the pixels.
    const std::optional<std::uint64_t> number =
        band.is_none() ? std::nullopt : std::optional<std::uint64_t>(u64_argument(band, "band"));
    const auto pixels = unwrap_gis(read_pixels_unlocked(file));
    ri::RasterMask mask = unwrap_gis(ri::raster_mask(pixels, number));

    pyb::dict out;
    // The leading dimension is taken from the mask result, since its band count may differ from
    // the raster's when one band is asked for. Height and width are those of the decoded array.
    out["mask"] = mask_array(mask.mask, mask.bands, pixels.array.height(), pixels.array.width());
    out["mask_polarity"] = pyb::str(kTrueValid);
    pyb::list flags;
    flags.append(pyb::str(mask.flag));
    out["mask_flags"] = flags;
    out["nodata_per_band"] = nodata_list(mask.nodata);
    out["warnings"] = warnings_to_py(mask.warnings);
    return out;
}

pyb::dict apply_nodata_py(const pyb::object& array, const pyb::object& nodata, const pyb::object& mask) {
    // The array comes first because reading the nodata argument needs its band count.
    const geo::gis::RasterArray raster = extract_raster_array(array);
    const geo::gis::NodataPerBand per_band = extract_nodata(nodata, raster.bands());
    std::optional<std::vector<std::uint8_t>> caller_mask;
    if (!mask.is_none()) {
        const auto copy = extract_typed_array<bool>(mask);
        // Widens the flags to bytes, the element type nodata_mask takes.
        caller_mask.emplace(copy.values.begin(), copy.values.end());
    }
    ri::NodataMask result = unwrap_gis(ri::nodata_mask(raster, per_band, caller_mask));

    pyb::dict out;
    // The raster is const throughout, so the samples go back with the values they came with;
    // nodata shows in the mask alone.
    out["array"] = raster_array_to_py(raster);
    out["mask"] = mask_array(result.mask, raster.bands(), raster.height(), raster.width());
    out["mask_polarity"] = pyb::str(kTrueValid);
    out["valid_count"] = pyb::int_(result.valid_count);
    out["nodata_per_band"] = nodata_list(per_band);
    out["warnings"] = warnings_to_py(result.warnings);
    return out;
}

}  // namespace

void contribute_raster_read(BindingCatalog& catalog) {
    add_function(catalog, "read_raster_info", "path", &read_raster_info_py, pyb::arg("path"));
    add_function(catalog, "read_raster", "path, bands=None, window=None, masked=False", &read_raster_py,
                 pyb::arg("path"), pyb::arg("bands") = pyb::none(), pyb::arg("window") = pyb::none(),
                 pyb::arg("masked") = pyb::bool_(false));
    // Parameters after kw_only must be named: read_raster_window(path, bounds, True) is a
    // TypeError. The text and the pyb::arg list have to agree.
    add_function(catalog, "read_raster_window", "path, bounds_or_window, *, boundless=False, masked=False",
                 &read_raster_window_py, pyb::arg("path"), pyb::arg("bounds_or_window"), pyb::kw_only(),
                 pyb::arg("boundless") = pyb::bool_(false), pyb::arg("masked") = pyb::bool_(false));
    add_function(catalog, "read_raster_mask", "path, band=None", &read_raster_mask_py, pyb::arg("path"),
                 pyb::arg("band") = pyb::none());
    add_function(catalog, "apply_nodata", "array, nodata, *, mask=None", &apply_nodata_py, pyb::arg("array"),
                 pyb::arg("nodata"), pyb::kw_only(), pyb::arg("mask") = pyb::none());
}

}  // namespace qv::py::gis
