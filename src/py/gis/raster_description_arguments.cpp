/*
 * Turns a Python description of a raster into a RasterInfo, and compares such a record with an
 * array's shape. raster_info_from_py copies a RasterInfo, or sends a dict to one of three record
 * functions chosen by the reader value; each of them converts the keys one at a time into a
 * DescriptionFields, from which record_of builds the record. The statement order in those
 * functions decides which bad key is reported, so moving a line changes the error a caller sees. A
 * null handle stands for an absent key and is distinct from None, which some fields treat as
 * absent and others pass on to the conversion. No state is kept between calls.
 */
#include "py/gis/raster_description_arguments.hpp"

#include <map>
#include <utility>

#include "foundation/util/debug_text.hpp"
#include "geo/gis/affine.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/gis/dict_item.hpp"
#include "py/gis/gis_error_conversion.hpp"

namespace qv::py::gis {

namespace {

using geo::gis::GisError;

// Common body of optional_tuple2, optional_tuple4 and optional_tuple6. The copy loop indexes N
// entries without a check of its own, so it relies on number_tuple_argument being told N as the
// required length.
template <std::size_t N>
std::optional<std::array<double, N>> optional_tuple(const pyb::handle& value, const char* name) {
    if (!value || value.is_none()) return std::nullopt;
    const std::vector<double> numbers = number_tuple_argument(value, name, N);
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = numbers[i];
    return out;
}

std::uint16_t band_count_argument(const pyb::handle& value) {
    const std::uint32_t count = u32_argument(value, "band_count");
    // The check must come before the cast, which would keep only the low 16 bits: 65535 passes,
    // while 65536 would otherwise become 0 bands.
    if (count > 0xFFFF) raise_exception(PyExc_OverflowError, "argument 'band_count': value does not fit 16 bits");
    return static_cast<std::uint16_t>(count);
}

// A str gives its text; anything else (absent included) the default.
std::string text_or(const pyb::handle& value, const char* name, std::string fallback) {
    // The null test comes first because PyUnicode_Check reads the object it is given. A None or a
    // number takes the fallback without an error, unlike in scene_domain_record.
    if (value && PyUnicode_Check(value.ptr())) return text_argument(value, name);
    return fallback;
}

// An absent key gives one "uint8" per band, so three bands give three entries and zero bands an
// empty list. A given sequence keeps its own length, which is not compared with band_count; None
// is not absent here and goes to sequence_argument.
std::vector<std::string> described_dtypes(const pyb::handle& value, std::uint16_t band_count) {
    if (!value) return std::vector<std::string>(band_count, "uint8");
    std::vector<std::string> names;
    for (const auto& item : sequence_argument(value, "dtype_per_band")) {
        names.push_back(text_argument(item, "dtype_per_band"));
    }
    return names;
}

// Absent means an empty optional for each band. In a given sequence None marks a band without
// nodata, so [None, -9999] becomes an empty optional followed by -9999.0. As with the dtypes, the
// length is taken as it comes.
std::vector<std::optional<double>> described_nodata(const pyb::handle& value, std::uint16_t band_count) {
    if (!value) return std::vector<std::optional<double>>(band_count);
    std::vector<std::optional<double>> nodata;
    for (const auto& item : sequence_argument(value, "nodata_per_band")) {
        if (item.is_none()) {
            nodata.emplace_back();
        } else {
            nodata.emplace_back(double_argument(item, "nodata_per_band"));
        }
    }
    return nodata;
}

// Keys and values must both convert as text, and a failure in either is reported under
// "crs_authority", not under the inner key. The result is a std::map, so the entries end up sorted
// by key and the dict's own order is lost. An empty dict gives an empty map, which still counts as
// present.
std::optional<std::map<std::string, std::string>> described_authority(const pyb::handle& value) {
    if (!value || value.is_none()) return std::nullopt;
    const pyb::dict dict = dict_argument(value, "crs_authority");
    std::map<std::string, std::string> out;
    for (const auto& [key, text] : dict) {
        out[text_argument(key, "crs_authority")] = text_argument(text, "crs_authority");
    }
    return out;
}

// Fills the four members by position, so the tuple must follow the member order. The values are
// not tested for being finite or ordered, unlike those read by extract_bounds_arg.
geo::gis::Bounds bounds_from_tuple(const std::array<double, 4>& n) { return {n[0], n[1], n[2], n[3]}; }

// The fields of a description dict, each read when its turn in the reader's
// key order comes.
struct DescriptionFields {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t band_count = 1;
    std::string path;
    std::string driver;
    std::vector<std::string> dtypes;
    std::vector<std::optional<double>> nodata;
    std::optional<std::string> crs_wkt;
    std::optional<std::map<std::string, std::string>> crs_authority;
    std::optional<std::array<double, 6>> transform;
    std::optional<std::array<double, 4>> bounds;
    std::optional<std::array<double, 2>> resolution;
    std::vector<geo::gis::RasterWarning> warnings;
};

// Takes the fields by value so that the strings and vectors can be moved out of them; callers hand
// over theirs with std::move and must not read them afterwards.
geo::gis::RasterInfo record_of(DescriptionFields fields) {
    geo::gis::RasterInfo info = geo::gis::RasterInfo::create(fields.path, fields.width, fields.height, fields.band_count);
    info.driver = std::move(fields.driver);
    info.dtype_per_band = std::move(fields.dtypes);
    info.nodata_per_band = std::move(fields.nodata);
    info.crs_wkt = std::move(fields.crs_wkt);
    info.crs_authority = std::move(fields.crs_authority);
    // These three are assigned only when given, so otherwise the record keeps what
    // RasterInfo::create set.
    if (fields.transform) info.transform = *fields.transform;
    if (fields.bounds) info.bounds = bounds_from_tuple(*fields.bounds);
    if (fields.resolution) info.resolution = geo::gis::Resolution{(*fields.resolution)[0], (*fields.resolution)[1]};
    info.warnings = std::move(fields.warnings);
    // Computed from the record and not read from the dict, so an "is_georeferenced" key has no
    // effect. A transform alone gives false; a transform with either CRS field gives true, even if
    // that field is an empty text or map.
    info.is_georeferenced = info.transform && (info.crs_wkt || info.crs_authority);
    return info;
}

// Stores the fields as converted and derives no bounds or resolution from the transform. The band
// count has to be read before the dtypes and nodata, whose defaults are sized by it.
geo::gis::RasterInfo thematic_record(const pyb::handle& dict) {
    DescriptionFields f;
    f.width = required_u32(dict, "width");
    f.height = required_u32(dict, "height");
    const pyb::object band_count = dict_item(dict, "band_count");
    f.band_count = band_count && !band_count.is_none() ? band_count_argument(band_count) : 1;
    f.path = text_or(dict_item(dict, "path"), "path", "");
    f.driver = text_or(dict_item(dict, "driver"), "driver", "memory");
    f.dtypes = described_dtypes(dict_item(dict, "dtype_per_band"), f.band_count);
    f.nodata = described_nodata(dict_item(dict, "nodata_per_band"), f.band_count);
    f.crs_wkt = optional_string(dict_item(dict, "crs_wkt"), "crs_wkt");
    f.crs_authority = described_authority(dict_item(dict, "crs_authority"));
    f.transform = optional_tuple6(dict_item(dict, "transform"), "transform");
    f.bounds = optional_tuple4(dict_item(dict, "bounds"), "bounds");
    f.resolution = optional_tuple2(dict_item(dict, "resolution"), "resolution");
    f.warnings = warnings_from_py(dict_item(dict, "warnings"));
    return record_of(std::move(f));
}

// Reads the transform right after the band count, so a bad transform is reported ahead of a bad
// dtype, the reverse of thematic_record.
geo::gis::RasterInfo rasterisation_record(const pyb::handle& dict) {
    DescriptionFields f;
    f.width = required_u32(dict, "width");
    f.height = required_u32(dict, "height");
    // None is handed to the conversion, which refuses it.
    const pyb::object band_count = dict_item(dict, "band_count");
    f.band_count = band_count ? band_count_argument(band_count) : 1;
    f.transform = optional_tuple6(dict_item(dict, "transform"), "transform");
    f.dtypes = described_dtypes(dict_item(dict, "dtype_per_band"), f.band_count);
    f.nodata = described_nodata(dict_item(dict, "nodata_per_band"), f.band_count);
    f.path = text_or(dict_item(dict, "path"), "path", "");
    f.driver = text_or(dict_item(dict, "driver"), "driver", "memory");
    f.crs_wkt = optional_string(dict_item(dict, "crs_wkt"), "crs_wkt");
    f.crs_authority = described_authority(dict_item(dict, "crs_authority"));
    f.bounds = optional_tuple4(dict_item(dict, "bounds"), "bounds");
    f.resolution = optional_tuple2(dict_item(dict, "resolution"), "resolution");
    // Both flags are worked out here because the fields are moved away two lines below. Bounds
    // given as None count as missing and are derived too. A raster of width or height 0 gets no
    // derived bounds, but its resolution is still derived.
    const bool derive_bounds = !f.bounds && f.transform && f.width != 0 && f.height != 0;
    const bool derive_resolution = !f.resolution && f.transform;
    geo::gis::RasterInfo info = record_of(std::move(f));
    // The affine helpers take the whole record, so they can run only once record_of has stored the
    // transform and size. unwrap_gis gives the value or raises the helper's error.
    if (derive_bounds) info.bounds = unwrap_gis(geo::gis::affine::raster_bounds(info));
    if (derive_resolution) info.resolution = unwrap_gis(geo::gis::affine::raster_resolution(info));
    return info;
}

// A tuple of exactly N numbers: another object is refused with TypeError,
// a tuple of another length with ValueError.
template <std::size_t N>
std::optional<std::array<double, N>> exact_tuple(const pyb::handle& value, const char* name) {
    if (!value || value.is_none()) return std::nullopt;
    // PyTuple_GET_SIZE does not check its argument, so the type test must stay to its left. A
    // five-number transform ends with "expected a tuple of length 6 (got 5)".
    if (PyTuple_Check(value.ptr()) && PyTuple_GET_SIZE(value.ptr()) != static_cast<Py_ssize_t>(N)) {
        raise_exception(PyExc_ValueError, std::string("argument '") + name + "': expected a tuple of length " +
                                              std::to_string(N) + " (got " +
                                              std::to_string(PyTuple_GET_SIZE(value.ptr())) + ")");
    }
    // Objects that are not tuples also arrive here, and the number conversion is what refuses
    // them.
    return optional_tuple<N>(value, name);
}

// "band_count", "path" and "driver": None is the default like an absent key.
pyb::object present_item(const pyb::handle& dict, const char* key) {
    pyb::object value = dict_item(dict, key);
    // The empty object looks the same as an absent key, so callers need one truth test for both
    // cases.
    return value && !value.is_none() ? value : pyb::object();
}

// Stricter than the other two about text: a "path" or "driver" that is neither None nor a str is
// an error here, where text_or would use the default. Nodata is read after the resolution, and
// nothing is derived from the transform.
geo::gis::RasterInfo scene_domain_record(const pyb::handle& dict) {
    DescriptionFields f;
    f.width = required_u32(dict, "width");
    f.height = required_u32(dict, "height");
    const pyb::object band_count = present_item(dict, "band_count");
    f.band_count = band_count ? band_count_argument(band_count) : 1;
    const pyb::object path = present_item(dict, "path");
    f.path = path ? text_argument(path, "path") : std::string();
    const pyb::object driver = present_item(dict, "driver");
    f.driver = driver ? text_argument(driver, "driver") : std::string("memory");
    const pyb::object dtypes = dict_item(dict, "dtype_per_band");
    // The default is chosen here because described_dtypes would fill in "uint8" for an absent key.
    f.dtypes = dtypes ? described_dtypes(dtypes, f.band_count) : std::vector<std::string>(f.band_count, "float32");
    f.crs_wkt = optional_string(dict_item(dict, "crs_wkt"), "crs_wkt");
    f.crs_authority = described_authority(dict_item(dict, "crs_authority"));
    f.transform = exact_tuple<6>(dict_item(dict, "transform"), "transform");
    f.bounds = exact_tuple<4>(dict_item(dict, "bounds"), "bounds");
    f.resolution = exact_tuple<2>(dict_item(dict, "resolution"), "resolution");
    f.nodata = described_nodata(dict_item(dict, "nodata_per_band"), f.band_count);
    geo::gis::RasterInfo info = record_of(std::move(f));
    const auto height_system = optional_string(dict_item(dict, "height_system"), "height_system");
    // Being the last key read, a bad height system is reported only if all the fields before it
    // converted. When it is absent or None, the record keeps the value it was created with.
    if (height_system) {
        if (!geo::gis::is_valid_height_system(*height_system)) {
            raise_gis_error(GisError::invalid_argument("invalid_argument: unsupported height_system " +
                                                       foundation::util::debug_quote(*height_system)));
        }
        info.height_system = *height_system;
    }
    return info;
}

}  // namespace

// The record is returned by value, so changing the result does not touch the Python object it came
// from. PyDict_Check also accepts subclasses of dict; other mappings reach the error at the end.
geo::gis::RasterInfo raster_info_from_py(const pyb::handle& value, RasterInfoReader reader) {
    if (pyb::isinstance<geo::gis::RasterInfo>(value)) return value.cast<const geo::gis::RasterInfo&>();
    if (PyDict_Check(value.ptr())) {
        switch (reader) {
            case RasterInfoReader::Thematic: return thematic_record(value);
            case RasterInfoReader::Rasterisation: return rasterisation_record(value);
            case RasterInfoReader::SceneDomain: return scene_domain_record(value);
        }
    }
    raise_gis_error(GisError::invalid_argument("invalid_argument: raster info must be RasterInfo or dict"));
}

// Returns quietly when the shapes agree and raises otherwise. The two messages list the extents in
// different orders: bands, height, width for Thematic, but width x height for Rasterisation.
void validate_info_shape(const geo::gis::RasterInfo& info, const geo::gis::RasterArray& array, RasterInfoReader reader) {
    const auto n = [](auto v) { return std::to_string(v); };
    if (reader == RasterInfoReader::SceneDomain) return;
    if (reader == RasterInfoReader::Thematic) {
        if (info.band_count == array.bands() && info.height == array.height() && info.width == array.width()) return;
        raise_gis_error(GisError::shape_mismatch(
            "shape_mismatch: source info shape (" + n(info.band_count) + ", " + n(info.height) + ", " +
            n(info.width) + ") does not match array shape (" + n(array.bands()) + ", " + n(array.height()) + ", " +
            n(array.width()) + ")"));
    }
    // Only Rasterisation gets this far; a differing band count is accepted.
    if (info.width == array.width() && info.height == array.height()) return;
    raise_gis_error(GisError::shape_mismatch("shape_mismatch: source info shape " + n(info.width) + "x" +
                                             n(info.height) + " does not match array shape " + n(array.width()) +
                                             "x" + n(array.height())));
}

// Only an absent key gets the "missing" error. A key that is present with None goes to
// u32_argument like any other value.
std::uint32_t required_u32(const pyb::handle& dict, const char* key) {
    const pyb::object value = dict_item(dict, key);
    if (!value) {
        raise_gis_error(GisError::invalid_argument(std::string("invalid_argument: raster info missing ") + key));
    }
    return u32_argument(value, key);
}

// An empty str is a present value and gives an empty string, not nothing.
std::optional<std::string> optional_string(const pyb::handle& value, const char* name) {
    if (!value || value.is_none()) return std::nullopt;
    return text_argument(value, name);
}

// This and the next two give other files fixed-size entry points to the template, which is local
// to this file.
std::optional<std::array<double, 2>> optional_tuple2(const pyb::handle& value, const char* name) {
    return optional_tuple<2>(value, name);
}
std::optional<std::array<double, 4>> optional_tuple4(const pyb::handle& value, const char* name) {
    return optional_tuple<4>(value, name);
}
std::optional<std::array<double, 6>> optional_tuple6(const pyb::handle& value, const char* name) {
    return optional_tuple<6>(value, name);
}

std::vector<geo::gis::RasterWarning> warnings_from_py(const pyb::handle& value) {
    std::vector<geo::gis::RasterWarning> warnings;
    if (!value || !PyList_Check(value.ptr())) return warnings;
    // A snapshot of the items: a conversion cannot free one under the walk.
    const pyb::list items = pyb::reinterpret_steal<pyb::list>(PySequence_List(value.ptr()));
    // PySequence_List returns null with a Python error set when it fails, and this passes that
    // error on. On success it returns a new reference, which is why the list is stolen and not
    // borrowed.
    if (!items) throw pyb::error_already_set();
    for (const pyb::handle item : items) {
        if (!PyDict_Check(item.ptr())) continue;
        const pyb::object code = dict_item(item, "code");
        if (!code || code.is_none()) continue;
        // Code, message and field are converted in this order, so the first wrong type among them
        // is the one raised, and one bad entry ends the whole read.
        std::string code_text = text_argument(code, "code");
        const pyb::object message = dict_item(item, "message");
        std::string message_text = message && !message.is_none() ? text_argument(message, "message") : std::string();
        const auto field = optional_string(dict_item(item, "field"), "field");
        // The view points into the local field string, which stays alive until the end of this
        // loop pass and so outlasts the constructor call.
        warnings.emplace_back(code_text, std::move(message_text),
                              field ? std::optional<std::string_view>(*field) : std::nullopt);
    }
    return warnings;
}

}  // namespace qv::py::gis
