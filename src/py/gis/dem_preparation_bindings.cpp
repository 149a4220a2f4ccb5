// prepare_dem: an elevation raster as a scene's height layer, optionally on
// a target grid, with EGM96 orthometric heights turned into ellipsoidal ones.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "geo/gis/raster_values.hpp"
#include "geo/scene_domain/dem_egm96.hpp"
#include "geo/scene_domain/f32_raster.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_description_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/raster_source_arguments.hpp"
#include "py/gis/scene_operation_py.hpp"

namespace qv::py::gis {

namespace {

// The target's grid over the source's record; the rest stays the source's.
void take_dem_target_grid(geo::gis::RasterInfo& info, const geo::gis::RasterInfo& target) {
    // Size, placement and CRS have to move together, since a transform is only meaningful for the
    // grid it was made for. What describes the samples, such as nodata, dtype and warnings, is
    // left as it was.
    info.transform = target.transform;
    info.bounds = target.bounds;
    info.resolution = target.resolution;
    info.crs_wkt = target.crs_wkt;
    info.crs_authority = target.crs_authority;
    info.width = target.width;
    info.height = target.height;
}

// The steps build on each other: grid first, then nodata, then datum, then mask. The datum step
// reads positions from `info` and the mask reads the final samples, so moving either one earlier
// would describe a different raster from the one returned.
pyb::dict prepare_dem_py(const pyb::object& source_arg, const pyb::object& target_arg, const pyb::object& nodata_arg) {
    const std::optional<double> nodata_arg_value =
        nodata_arg.is_none() ? std::nullopt : std::optional<double>(double_argument(nodata_arg, "nodata"));
    RasterSource source = raster_source_from_py(source_arg, RasterInfoReader::SceneDomain);
    const bool has_target = !target_arg.is_none();

    // Taken before the array is moved out and perhaps resized to float32, because the nodata value
    // below has to be rounded as the source's own type held it.
    const geo::gis::DType source_dtype = source.array.dtype();
    geo::gis::RasterArray array = std::move(source.array);
    geo::gis::RasterInfo info = std::move(source.info);
    if (has_target) {
        const geo::gis::RasterInfo target = raster_info_from_py(target_arg, RasterInfoReader::SceneDomain);
        // After this block the array and `info` agree on their size: a 100 by 80 source with a 50
        // by 40 target is resized to 50 by 40. When the sizes already match, the samples are left
        // as they are.
        if (target.width != array.width() || target.height != array.height()) {
            array = unwrap_grid(geo::scene_domain::resize_nearest_f32(array, target.width, target.height));
        }
        take_dem_target_grid(info, target);
    }

    std::optional<double> nodata = nodata_arg_value;
    // The caller's value wins, and otherwise the first band's is used for the whole raster. That
    // entry may itself be empty, in which case there is no nodata value at all.
    if (!nodata && !info.nodata_per_band.empty()) nodata = info.nodata_per_band.front();
    // The nodata as the source's samples hold it (a float32 DEM's -88.8888
    // is the float32 nearest it): the heights below are widened from those
    // samples, so only that value finds them, and the result declares it.
    nodata = geo::gis::raster_values::nodata_key(source_dtype, nodata);

    geo::scene_domain::DemHeightSystem height_system = source.height_system;
    std::vector<geo::gis::RasterWarning> datum_warnings;
    // Only this height system is converted. Any other keeps its heights and its name, and is just
    // brought to float32.
    if (height_system == geo::scene_domain::DemHeightSystem::OrthometricEgm96) {
        std::vector<double> heights = geo::gis::raster_values::raster_to_f64(array);
        // Changes `heights` in place and returns only the warnings. It needs the grid now in
        // `info` to place each sample, and the nodata value to know the samples that hold no
        // height.
        datum_warnings = unwrap_gis(geo::scene_domain::add_egm96_undulation(heights, array.height(), array.width(), info, nodata));
        array = unwrap_gis(geo::gis::RasterArray::create(geo::gis::RasterData(std::move(heights)), array.bands(),
                                                     array.height(), array.width()));
        // The label has to change together with the heights, or a reader of the result would take
        // them for orthometric and add the undulation again.
        height_system = geo::scene_domain::DemHeightSystem::Ellipsoidal;
    } else {
        array = unwrap_gis(geo::scene_domain::to_f32_array(array));
    }

    const std::vector<std::uint8_t> valid = geo::gis::raster_values::valid_mask(array, {nodata});
    std::size_t valid_count = 0;
    // Each flag is 0 or 1, so the sum is the number of valid samples: 1, 0, 1, 1 gives 3. The sum
    // runs over all bands.
    for (const std::uint8_t flag : valid) valid_count += flag;
    if (valid_count == 0) {
        raise_gis_error(geo::gis::GisError::invalid_raster("empty_raster: DEM source has no valid pixels"));
    }

    // Appended after the source's own warnings, so the record and the "warnings" entry below list
    // both, in that order.
    info.warnings.insert(info.warnings.end(), datum_warnings.begin(), datum_warnings.end());
    // Read from the finished array and not from the source: an int16 DEM is reported as float32,
    // or as float64 once the geoid step has run.
    info.dtype_per_band = {std::string(array.dtype() == geo::gis::DType::Float64 ? "float64" : "float32")};
    info.nodata_per_band = {nodata};
    info.height_system = std::string(height_system.name());

    pyb::dict out;
    out["array"] = raster_array_to_py(array);
    out["info"] = raster_info_to_py_dict(info);
    out["mask"] = bool_array_to_py_shape(std::vector<bool>(valid.begin(), valid.end()), array.bands(),
                                         array.height(), array.width());
    out["mask_polarity"] = pyb::str("true_valid");
    out["valid_count"] = pyb::int_(valid_count);
    pyb::list nodata_summary;
    // The list has one entry even without a nodata value, and that entry is then None.
    nodata_summary.append(nodata ? pyb::object(pyb::float_(*nodata)) : pyb::none());
    out["nodata_summary"] = nodata_summary;
    pyb::dict scale;
    scale["unit"] = pyb::str("meters");
    out["scale"] = scale;
    out["height_system"] = pyb::str(std::string(height_system.name()));
    out["operation"] = operation_py("prepare_dem", 1, 1, has_target, {});
    out["warnings"] = warnings_to_py(info.warnings);
    return out;
}

}  // namespace

void contribute_dem_preparation(BindingCatalog& catalog) {
    add_documented_function(catalog, "prepare_dem", "source, target_info=None, nodata=None",
        "Make a height raster ready for terrain: float heights, a validity mask and, when asked, the grid of "
        "another raster.\n"
        "\n"
        "Heights above the EGM96 geoid are converted to ellipsoidal heights (float64), with a warning.\n"
        "\n"
        "Args:\n"
        "    source: a raster source: a GeoTIFF path, a RasterInfo, a dict with 'array' and 'info' (as read_raster "
        "returns), or a NumPy array; a dict may name its 'height_system'.\n"
        "    target_info: a RasterInfo or info dict whose grid the heights are resampled to (nearest sample).\n"
        "    nodata: the value that marks missing heights; None for the source's own.\n"
        "\n"
        "Returns:\n"
        "    A dict: 'array' (bands, rows, columns), 'info', 'mask' (True where valid), 'mask_polarity', "
        "'valid_count', 'nodata_summary', 'scale', 'height_system', 'operation' and 'warnings'.\n"
        "\n"
        "Raises:\n"
        "    TypeError: arguments of the wrong type or an unsupported sample type.\n"
        "    FileNotFoundError: a path that does not exist.\n"
        "    ValueError: an invalid source or target description.",
                 &prepare_dem_py, pyb::arg("source"),
                 pyb::arg("target_info") = pyb::none(), pyb::arg("nodata") = pyb::none());
}

}  // namespace qv::py::gis
