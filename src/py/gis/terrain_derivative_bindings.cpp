// prepare_terrain_derivatives: slope and hillshade layers of a DEM on its
// own grid.
#include <Python.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/util/debug_text.hpp"
#include "geo/crs/crs_spec.hpp"
#include "geo/gis/raster_values.hpp"
#include "geo/scene_domain/terrain_derivatives.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_description_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/raster_source_arguments.hpp"
#include "py/gis/scene_operation_py.hpp"
#include "py/gis/scene_vector_layers.hpp"
#include "py/gis/without_gil.hpp"

namespace qv::py::gis {

namespace {

// Takes the layer still wrapped in its result, so the unwrapping, which may raise, happens here
// with the lock held and not inside without_gil.
pyb::dict terrain_derivative_entry(geo::gis::GisResult<geo::gis::RasterArray> layer, const char* units) {
    pyb::dict entry;
    entry["array"] = raster_array_to_py(unwrap_gis(std::move(layer)));
    entry["units"] = units;
    return entry;
}

pyb::dict prepare_terrain_derivatives_py(const pyb::object& dem, const pyb::object& derivatives_arg) {
    RasterSource source = raster_source_from_py(dem, RasterInfoReader::SceneDomain);
    // A source without a transform is refused before the derivative names are looked at, so that
    // error wins when both are wrong.
    if (!source.info.transform)
        raise_gis_error(geo::gis::GisError::missing_transform("missing_transform: terrain derivatives require an affine transform"));
    // Having a transform is not enough: create may still refuse its coefficients, and that refusal
    // is raised here.
    const geo::gis::AffineTransform transform = unwrap_gis(geo::gis::AffineTransform::create(*source.info.transform));
    // Only None selects both layers. An empty list stays empty and gives an empty "derivatives"
    // dict with an output count of 0.
    const std::vector<std::string> names =
        optional_string_list(derivatives_arg, "derivatives").value_or(std::vector<std::string>{"slope", "hillshade"});

    // All bands are converted, although only the first is used below. The grid holds a span into
    // this vector, so it has to outlive the grid and keep its size.
    std::vector<double> samples = geo::gis::raster_values::raster_to_f64(source.array);
    std::optional<geo::projection::Ellipsoid> geographic;
    // Stays empty when the raster has no CRS; otherwise geographic_ellipsoid decides whether there
    // is an ellipsoid to pass on.
    if (const auto crs = geo::crs::CrsSpec::from_raster_info(source.info)) geographic = geo::scene_domain::geographic_ellipsoid(*crs);
    // Only the first band's nodata matters, since only that band is processed. The empty test
    // guards front(), which needs at least one element, and nodata_key takes the array's dtype so
    // that the value suits the samples.
    const std::optional<double> nodata =
        source.info.nodata_per_band.empty()
            ? std::nullopt
            : geo::gis::raster_values::nodata_key(source.array.dtype(), source.info.nodata_per_band.front());
    // Cuts the span to one plane, the first band: 3 bands of 100 x 200 cells hold 60000 samples,
    // and the grid sees the first 20000.
    const geo::scene_domain::TerrainGrid grid{std::span<const double>(samples).first(source.array.height() * source.array.width()),
                                              source.array.height(), source.array.width(), transform, geographic, nodata};

    pyb::dict layers;
    // Names are handled one by one in the given order, so ["slope", "other"] computes the slope
    // before the second name raises. A repeated name is computed again and replaces its own entry.
    for (const std::string& name : names) {
        if (name == "slope") {
            layers["slope"] =
                terrain_derivative_entry(without_gil([&] { return geo::scene_domain::slope_array(grid); }), "degrees");
        } else if (name == "hillshade") {
            layers["hillshade"] =
                terrain_derivative_entry(without_gil([&] { return geo::scene_domain::hillshade_array(grid); }), "uint8");
        } else {
            raise_gis_error(geo::gis::GisError::invalid_argument("unsupported_option: unsupported terrain derivative " +
                                                                 foundation::util::debug_quote(name)));
        }
    }
    pyb::dict out;
    out["derivatives"] = layers;
    out["info"] = raster_info_to_py_dict(source.info);
    // One input, the DEM, which is left unchanged. The output count is the number of dict entries,
    // so ["slope", "slope"] counts 1. The operation's own warnings are empty; the source's go into
    // the outer "warnings".
    out["operation"] = operation_py("prepare_terrain_derivatives", 1, layers.size(), false, {});
    out["warnings"] = warnings_to_py(source.info.warnings);
    return out;
}

}  // namespace

// The default is None here and in the signature text; prepare_terrain_derivatives_py turns it into
// the two names, so a new derivative has to be added there and in the docstring.
void contribute_terrain_derivatives(BindingCatalog& catalog) {
    add_documented_function(catalog, "prepare_terrain_derivatives", "dem, derivatives=None",
        "Compute slope and hillshade rasters of a DEM.\n"
        "\n"
        "Args:\n"
        "    dem: a raster source: a GeoTIFF path, a RasterInfo, a dict with 'array' and 'info' (as read_raster "
        "returns), or a NumPy array.\n"
        "    derivatives: \"slope\", \"hillshade\" or a list or tuple of them; None for both.\n"
        "\n"
        "Cells whose 3 x 3 window touches a nodata sample of the first band get NaN slope and hillshade 0.\n"
        "\n"
        "Returns:\n"
        "    A dict: 'derivatives' (per name: its 'array', float32, and 'units'), 'info', 'operation' and "
        "'warnings'.\n"
        "\n"
        "Raises:\n"
        "    TypeError: arguments of the wrong type.\n"
        "    FileNotFoundError: a path that does not exist.\n"
        "    ValueError: an unknown derivative name, or a source that is invalid or has no affine transform.",
                 &prepare_terrain_derivatives_py,
                 pyb::arg("dem"), pyb::arg("derivatives") = pyb::none());
}

}  // namespace qv::py::gis
