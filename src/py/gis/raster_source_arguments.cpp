/*
 * Turns the source, nodata and valid-mask arguments of raster functions into C++ values.
 * raster_source_from_py picks a branch by the argument's Python type and by the reader, and each
 * branch ends in an array paired with a record that is read from a file, taken from a dict or made
 * by synthetic_info. nodata_or_source takes its band count, dtype and fallback values from that
 * pair, and valid_mask_from_py takes its shape from the array, so the source has to be converted
 * first. Refusals decided here become Python exceptions through raise_gis_error.
 */
#include "py/gis/raster_source_arguments.hpp"

#include <string>

#include "foundation/util/debug_text.hpp"
#include "geo/raster_read/raster_reader.hpp"
#include "geo/rasterize/dtype_values.hpp"
#include "py/arguments.hpp"
#include "py/gis/dict_item.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_description_arguments.hpp"
#include "py/exceptions.hpp"

namespace qv::py::gis {

namespace {

using geo::gis::GisError;

RasterSource read_source_file(const std::string& path) {
    // Reads all bands with no window and no mask. The interpreter lock stays held during the read.
    auto read = unwrap_gis(geo::raster_read::read_raster(path, std::nullopt, std::nullopt, false));
    return {std::move(read.array), std::move(read.info), {}};
}

// The dict form of a scene-domain source: its parts taken as given.
RasterSource scene_source_dict(const pyb::handle& value) {
    const pyb::object array_value = dict_item(value, "array");
    if (!array_value) raise_gis_error(GisError::invalid_argument("invalid_argument: source dict must include array"));
    geo::gis::RasterArray array = extract_raster_array(array_value);
    const pyb::object info_value = dict_item(value, "info");
    // The record is settled while the array is still intact, because synthetic_info reads its
    // shape and dtype; the array is moved away in the return statement.
    geo::gis::RasterInfo info =
        info_value ? raster_info_from_py(info_value, RasterInfoReader::SceneDomain) : synthetic_info(array);
    const pyb::object system_value = dict_item(value, "height_system");
    const std::string system = system_value ? text_argument(system_value, "height_system") : "unspecified";
    const geo::scene_domain::DemHeightSystem height_system = unwrap_gis(geo::scene_domain::DemHeightSystem::parse(system));
    return {std::move(array), std::move(info), height_system};
}

// The dtype's name of an object, or nothing when it has none as text.
std::optional<std::string> dtype_name_of(const pyb::handle& value) {
    // A missing attribute gives a null object with an AttributeError pending. The second lookup is
    // skipped in that case, and both failures, as well as a name that is not a str, leave through
    // the single exit below.
    const pyb::object dtype = pyb::reinterpret_steal<pyb::object>(PyObject_GetAttrString(value.ptr(), "dtype"));
    const pyb::object name =
        dtype ? pyb::reinterpret_steal<pyb::object>(PyObject_GetAttrString(dtype.ptr(), "name")) : pyb::object();
    Py_ssize_t size = 0;
    const char* data = name && PyUnicode_Check(name.ptr()) ? PyUnicode_AsUTF8AndSize(name.ptr(), &size) : nullptr;
    if (data == nullptr) {
        clear_conversion_error(PyExc_AttributeError);
        return std::nullopt;
    }
    // Copied because the characters belong to the Python str, which may be freed when name goes
    // out of scope.
    return std::string(data, static_cast<std::size_t>(size));
}

// Walks the enum values 0 to 6, so DType must stay numbered from 0 without gaps, and the bound
// must grow with each dtype added. The comparison is exact.
bool is_raster_dtype_name(const std::string& name) {
    for (std::uint8_t i = 0; i < 7; ++i) {
        if (geo::gis::dtype_name(static_cast<geo::gis::DType>(i)) == name) return true;
    }
    return false;
}

// {4, 5} gives "[4, 5]", and an empty shape gives "[]".
std::string mask_shape_text(const std::vector<std::size_t>& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

}  // namespace

RasterSource raster_source_from_py(const pyb::handle& value, RasterInfoReader reader) {
    if (PyUnicode_Check(value.ptr())) return read_source_file(str_path_argument(value, "source"));
    // Tested ahead of the array branches, where an instance would be refused for not being an
    // array.
    if (pyb::isinstance<geo::gis::RasterInfo>(value)) {
        const auto& info = value.cast<const geo::gis::RasterInfo&>();
        if (info.path.empty()) {
            raise_gis_error(GisError::invalid_argument("invalid_argument: RasterInfo source must include a path"));
        }
        // The path is the one field used. Array and record are both read anew from the file, so
        // the instance's other fields have no influence.
        return read_source_file(info.path);
    }
    // Handled apart from the thematic branches because arrays go straight to extract_raster_array
    // here, without the dtype-name check of extract_source_array.
    if (reader == RasterInfoReader::SceneDomain) {
        if (PyDict_Check(value.ptr())) return scene_source_dict(value);
        geo::gis::RasterArray array = extract_raster_array(value);
        geo::gis::RasterInfo info = synthetic_info(array);
        return {std::move(array), std::move(info), {}};
    }
    if (!PyDict_Check(value.ptr())) {
        geo::gis::RasterArray array = extract_source_array(value);
        geo::gis::RasterInfo info = synthetic_info(array);
        return {std::move(array), std::move(info), {}};
    }
    const pyb::object array_value = dict_item(value, "array");
    if (!array_value) raise_gis_error(GisError::invalid_argument("invalid_argument: source dict must include array"));
    geo::gis::RasterArray array = extract_source_array(array_value);
    const pyb::object info_value = dict_item(value, "info");
    geo::gis::RasterInfo info =
        info_value ? raster_info_from_py(info_value, RasterInfoReader::Thematic) : synthetic_info(array);
    // Has to come before the return, which moves both objects away.
    validate_info_shape(info, array, RasterInfoReader::Thematic);
    return {std::move(array), std::move(info), {}};
}

geo::gis::RasterArray extract_source_array(const pyb::handle& value) {
    // The dtype is judged by name before the conversion, so an unsupported one gets the error that
    // names it.
    const auto name = dtype_name_of(value);
    if (!name) {
        raise_gis_error(GisError::unsupported_dtype("unsupported_dtype: source must be a supported NumPy ndarray"));
    }
    if (!is_raster_dtype_name(*name)) {
        raise_gis_error(
            GisError::unsupported_dtype("unsupported_dtype: unsupported source dtype " + foundation::util::debug_quote(*name)));
    }
    return extract_raster_array(value);
}

geo::gis::RasterInfo synthetic_info(const geo::gis::RasterArray& array) {
    geo::gis::RasterInfo info = geo::gis::RasterInfo::create("", static_cast<std::uint32_t>(array.width()),
                                                             static_cast<std::uint32_t>(array.height()),
                                                             static_cast<std::uint16_t>(array.bands()));
    info.driver = "memory";
    // One entry per band: three bands of uint8 give three "uint8" names and three empty nodata
    // entries. The full length lets the record pass normalize_nodata_len later.
    info.dtype_per_band.assign(array.bands(), std::string(geo::gis::dtype_name(array.dtype())));
    info.nodata_per_band.assign(array.bands(), std::nullopt);
    return info;
}

std::vector<std::optional<double>> nodata_from_iter(const pyb::handle& list) {
    // A snapshot of the items: a conversion cannot free one under the walk.
    const pyb::list items = pyb::reinterpret_steal<pyb::list>(PySequence_List(list.ptr()));
    // The object could not be walked as a sequence; Python's own error is still pending and is
    // passed on.
    if (!items) throw pyb::error_already_set();
    std::vector<std::optional<double>> nodata;
    for (const pyb::handle item : items) {
        // None is tested first because it is a legal entry meaning that this band has no nodata,
        // whereas other non-numbers are refused.
        if (item.is_none()) {
            nodata.emplace_back();
        } else if (const auto number = float_or_nothing(item)) {
            nodata.emplace_back(*number);
        } else {
            raise_gis_error(GisError::invalid_nodata("invalid_nodata: nodata list values must be numeric or None"));
        }
    }
    return nodata;
}

geo::gis::NodataPerBand normalize_nodata_len(std::vector<std::optional<double>> nodata, std::size_t band_count) {
    // Builds band_count empty entries, so the result has one entry per band whichever way it was
    // reached: for 3 bands, an empty list becomes three empty entries.
    if (nodata.empty()) return geo::gis::NodataPerBand(band_count);
    if (nodata.size() == band_count) return nodata;
    raise_gis_error(GisError::invalid_nodata("invalid_nodata: nodata length " + std::to_string(nodata.size()) +
                                             " does not match band count " + std::to_string(band_count)));
}

geo::gis::NodataPerBand nodata_or_source(const pyb::handle& nodata, const RasterSource& source) {
    const std::size_t bands = source.array.bands();
    geo::gis::NodataPerBand per_band;
    if (nodata && !nodata.is_none()) {
        // A number is tried before the list forms and repeated: -9999 on 2 bands gives -9999
        // twice.
        if (const auto number = float_or_nothing(nodata)) {
            per_band.assign(bands, *number);
        } else if (PyList_Check(nodata.ptr()) || PyTuple_Check(nodata.ptr())) {
            per_band = normalize_nodata_len(nodata_from_iter(nodata), bands);
        } else {
            raise_gis_error(GisError::invalid_nodata("invalid_nodata: nodata must be a scalar or per-band list"));
        }
    } else {
        per_band = normalize_nodata_len(source.info.nodata_per_band, bands);
    }
    // Runs on values from the record as well as on those from the argument, so a source whose own
    // nodata does not fit its dtype is refused too. The first band that fails decides the error.
    for (const auto& value : per_band) {
        if (!value) continue;
        const auto fits = geo::rasterize::validate_nodata_for_dtype(source.array.dtype(), *value);
        if (!fits.ok()) raise_gis_error(fits.error());
    }
    return per_band;
}

std::optional<std::vector<bool>> valid_mask_from_py(const pyb::handle& value, const geo::gis::RasterArray& array) {
    if (!value || value.is_none()) return std::nullopt;
    auto mask = extract_typed_array<bool>(value);
    const std::vector<std::size_t> full = {array.bands(), array.height(), array.width()};
    const std::vector<std::size_t> plane = {array.height(), array.width()};
    // The full shape has three dimensions and the plane two, so a mask can match at most one of
    // them. A mask of shape (1, 4, 6) on a raster of 3 bands matches neither and is refused, not
    // repeated.
    if (mask.shape == full) return std::move(mask.values);
    if (mask.shape == plane) {
        std::vector<bool> flags;
        flags.reserve(array.bands() * mask.values.size());
        // Appends the plane once per band. For 3 bands of 4 rows by 6 columns, 24 flags become 72,
        // and the flag of band b, row r, column c sits at b * 24 + r * 6 + c.
        for (std::size_t b = 0; b < array.bands(); ++b) {
            flags.insert(flags.end(), mask.values.begin(), mask.values.end());
        }
        return flags;
    }
    raise_gis_error(GisError::shape_mismatch("shape_mismatch: valid_mask shape " + mask_shape_text(mask.shape) +
                                             " is not compatible with raster shape (" + std::to_string(array.bands()) +
                                             ", " + std::to_string(array.height()) + ", " +
                                             std::to_string(array.width()) + ")"));
}

}  // namespace qv::py::gis
