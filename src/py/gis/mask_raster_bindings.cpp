// mask_raster: a raster (a GeoTIFF path, a dict with "array" and optionally
// "info", or a bare NumPy array) and a boolean NumPy mask from Python in, a
// dict with the masked (and optionally cropped) pixels, the mask, the
// description that matches them, counts, the crop window and warnings out.
// The arguments are converted in a fixed order, so the first bad one is the
// one reported; the masking itself is the rasterisation layer's.
#include <optional>
#include <string>
#include <vector>

#include "geo/gis/nodata_values.hpp"
#include "geo/raster_read/raster_reader.hpp"
#include "geo/rasterize/mask_raster.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/dict_item.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_description_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/raster_source_arguments.hpp"

namespace qv::py::gis {

namespace {

// A path is read whole; a dict with "array" may bring its own description
// (checked against the array's rows and columns); anything else is an array
// with the description of a bare array.
RasterSource mask_raster_source_argument(const pyb::handle& value) {
    if (PyUnicode_Check(value.ptr())) {
        auto read = unwrap_gis(geo::raster_read::read_raster(str_path_argument(value, "source"), std::nullopt,
                                                                 std::nullopt, false));
        return {std::move(read.array), std::move(read.info)};
    }
    const pyb::object array_value = PyDict_Check(value.ptr()) ? dict_item(value, "array") : pyb::object();
    if (!array_value) {
        geo::gis::RasterArray array = extract_raster_array(value);
        geo::gis::RasterInfo info = synthetic_info(array);
        return {std::move(array), std::move(info), {}};
    }
    geo::gis::RasterArray array = extract_raster_array(array_value);
    const pyb::object info_value = dict_item(value, "info");
    geo::gis::RasterInfo info =
        info_value ? raster_info_from_py(info_value, RasterInfoReader::Rasterisation) : synthetic_info(array);
    validate_info_shape(info, array, RasterInfoReader::Rasterisation);
    return {std::move(array), std::move(info), {}};
}

// Only a NumPy bool array: a 0/1 integer array is refused rather than read
// as flags, since its meaning would be a guess.
geo::rasterize::RasterMask mask_raster_mask_argument(const pyb::handle& value) {
    const auto array = typed_array_argument<bool>(value, "mask");
    const auto contiguous = row_major<bool>(array);
    geo::rasterize::RasterMask mask;
    mask.shape.assign(array.shape(), array.shape() + array.ndim());
    mask.flags.assign(contiguous.data(), contiguous.data() + contiguous.size());
    return mask;
}

std::optional<double> mask_raster_fill_argument(const pyb::handle& value) {
    if (value.is_none()) return std::nullopt;
    const auto number = float_or_nothing(value);
    if (!number) raise_gis_error(geo::gis::GisError::invalid_argument("invalid_argument: fill must be numeric"));
    return number;
}

// One number for every band, or a list or tuple with an entry per band (its
// length is the masking layer's check).
std::optional<geo::gis::NodataPerBand> mask_raster_nodata_argument(const pyb::handle& value, std::size_t bands) {
    if (value.is_none()) return std::nullopt;
    if (const auto number = float_or_nothing(value)) return geo::gis::NodataPerBand(bands, *number);
    if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) return nodata_from_iter(value);
    raise_gis_error(geo::gis::GisError::invalid_nodata("invalid_nodata: nodata must be a scalar or per-band list"));
}

pyb::list mask_raster_nodata_list(const geo::gis::NodataPerBand& nodata) {
    pyb::list out;
    for (const auto& value : nodata) out.append(value ? pyb::object(pyb::float_(*value)) : pyb::none());
    return out;
}

// An array of the dtype with no samples, shape (bands, 0, 0).
pyb::object mask_raster_empty_array(geo::gis::DType dtype, std::size_t bands) {
    const std::vector<pyb::ssize_t> shape = {static_cast<pyb::ssize_t>(bands), 0, 0};
    return pyb::array(pyb::dtype(std::string(geo::gis::dtype_name(dtype))), shape);
}

pyb::dict mask_raster_result_to_py(const geo::rasterize::MaskRasterResult& result) {
    const bool empty_crop = result.crop_window && (result.crop_window->width == 0 || result.crop_window->height == 0);
    pyb::dict out;
    if (empty_crop || !result.array) {
        out["array"] = mask_raster_empty_array(result.dtype, result.bands);
        out["mask"] = pyb::array_t<bool>(std::vector<pyb::ssize_t>{static_cast<pyb::ssize_t>(result.bands), 0, 0});
    } else {
        out["array"] = raster_array_to_py(*result.array);
        out["mask"] = bool_array_to_py_shape(result.mask, result.bands, result.height, result.width);
    }
    std::uint64_t true_count = 0;
    for (const bool flag : result.mask) true_count += flag;
    out["info"] = raster_info_to_py_dict(result.info);
    out["mask_polarity"] = pyb::str(std::string(geo::rasterize::mask_polarity_name(result.polarity)));
    out["fill"] = result.fill ? pyb::object(pyb::float_(*result.fill)) : pyb::none();
    out["nodata"] = mask_raster_nodata_list(result.nodata);
    out["valid_count"] = pyb::int_(result.valid_count);
    out["true_count"] = pyb::int_(true_count);
    out["false_count"] = pyb::int_(static_cast<std::uint64_t>(result.mask.size()) - true_count);
    if (result.crop_window) {
        const auto& w = result.crop_window;
        out["crop_window"] = pyb::make_tuple(w->col_off, w->row_off, w->width, w->height);
    } else {
        out["crop_window"] = pyb::none();
    }
    out["nodata_per_band"] = mask_raster_nodata_list(result.nodata);
    out["warnings"] = warnings_to_py(result.warnings);
    return out;
}

pyb::dict mask_raster_py(const pyb::object& source, const pyb::object& mask, const pyb::object& mask_polarity,
                         const pyb::object& crop, const pyb::object& fill, const pyb::object& nodata) {
    geo::rasterize::MaskRasterOptions options;
    options.polarity = optional_text_argument(mask_polarity, "mask_polarity");
    options.crop = bool_argument(crop, "crop");
    const RasterSource raster = mask_raster_source_argument(source);
    const geo::rasterize::RasterMask flags = mask_raster_mask_argument(mask);
    options.fill = mask_raster_fill_argument(fill);
    options.nodata = mask_raster_nodata_argument(nodata, raster.array.bands());
    return mask_raster_result_to_py(
        unwrap_gis(geo::rasterize::mask_raster(raster.info, raster.array, flags, options)));
}

}  // namespace

void contribute_mask_raster(BindingCatalog& catalog) {
    catalog.add_function("mask_raster", [](pyb::module_& m) {
        return pyb::cpp_function(
            &mask_raster_py, pyb::name("mask_raster"), pyb::scope(m), pyb::arg("source"), pyb::arg("mask"),
            pyb::kw_only(), pyb::arg("mask_polarity") = pyb::none(), pyb::arg("crop") = pyb::bool_(false),
            pyb::arg("fill") = pyb::none(), pyb::arg("nodata") = pyb::none(),
            pyb::doc(signature_doc("mask_raster",
                                   "source, mask, *, mask_polarity=None, crop=False, fill=None, nodata=None",
                                   "Replaces the pixels a boolean mask does not keep by the fill value or their "
                                   "band's nodata, optionally cropped to the kept pixels; the mask's polarity must "
                                   "be named.")
                         .c_str()));
    });
}

}  // namespace qv::py::gis
