// read_gridded_dataset and subset_grid: GeoTIFF files as gridded datasets
// whose bands are variables, read whole or cut to a window of world bounds.
#include <Python.h>

#include <optional>
#include <string>
#include <vector>

#include "geo/scene_domain/gridded_dataset.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/without_gil.hpp"

namespace qv::py::gis {

namespace {

// Reads the whole file and describes its bands as variables. The choice of variable does not cut
// the array: all bands are returned, and the name only appears under "variable".
pyb::dict read_gridded_dataset_py(const pyb::object& path_arg, const pyb::object& variable_arg) {
    const std::string path = text_argument(path_arg, "path");
    const std::optional<std::string> variable = optional_text_argument(variable_arg, "variable");
    // The lambda runs without the interpreter lock, so it may touch only C++ values such as
    // `path`, never the pyb::object arguments. unwrap_gis stands outside it, where the lock is
    // held again for raising.
    geo::scene_domain::GriddedDataset dataset = unwrap_gis(without_gil([&] { return geo::scene_domain::read_gridded_dataset(path); }));
    const std::size_t bands = dataset.array.bands();
    // The band count is known only once the file has been read, so this check cannot come earlier.
    // A file with 3 bands and no variable raises; one with a single band goes on.
    if (!variable && bands > 1)
        raise_gis_error(geo::gis::GisError::invalid_argument(
            "ambiguous_variable: variable must be selected for multiband raster-like grids"));
    pyb::list variables;
    for (const std::string& name : geo::scene_domain::band_variable_names(bands)) variables.append(pyb::str(name));
    pyb::dict dimensions;
    dimensions["band"] = pyb::int_(bands);
    dimensions["x"] = pyb::int_(dataset.array.width());
    dimensions["y"] = pyb::int_(dataset.array.height());
    pyb::dict out;
    out["array"] = raster_array_to_py(dataset.array);
    out["info"] = raster_info_to_py_dict(dataset.info);
    out["variables"] = variables;
    // Without a name the check above has left at most one band, hence the fixed "band_1".
    out["variable"] = pyb::str(variable.value_or("band_1"));
    out["dimensions"] = dimensions;
    out["warnings"] = warnings_to_py(dataset.warnings);
    return out;
}

// The bounds and the variable are converted before the source is checked, so with several bad
// arguments the bounds are reported first.
pyb::dict subset_grid_py(const pyb::object& source, const pyb::object& bounds_arg, const pyb::object& variable_arg) {
    const std::vector<double> n = number_tuple_argument(bounds_arg, "bounds_or_coords", 4);
    const geo::gis::Bounds bounds{n[0], n[1], n[2], n[3]};
    const std::optional<std::string> variable = optional_text_argument(variable_arg, "variable");
    // Tested ahead of text_argument so that a source that is not a str gets this message about
    // layouts instead of a plain type error.
    if (!PyUnicode_Check(source.ptr()))
        raise_gis_error(geo::gis::GisError::invalid_argument(
            "unsupported_layout: subset_grid first pass supports raster-like path sources"));
    const std::string path = text_argument(source, "source");
    // As with the whole read, only `path` and `bounds`, both C++ values, are used while the lock
    // is released.
    geo::scene_domain::GridSubset subset = unwrap_gis(without_gil([&] { return geo::scene_domain::subset_grid(path, bounds); }));
    pyb::dict out;
    out["array"] = raster_array_to_py(subset.array);
    out["info"] = raster_info_to_py_dict(subset.info);
    // The bounds as the caller gave them; the extent of the array that was cut is described by
    // "info".
    out["bounds"] = pyb::make_tuple(bounds.left, bounds.bottom, bounds.right, bounds.top);
    out["variable"] = pyb::str(variable.value_or("band_1"));
    // A subset keeps its warnings in its info, where the whole dataset has a list of its own.
    out["warnings"] = warnings_to_py(subset.info.warnings);
    return out;
}

}  // namespace

void contribute_gridded_datasets(BindingCatalog& catalog) {
    add_function(catalog, "read_gridded_dataset", "path, variable=None", &read_gridded_dataset_py, pyb::arg("path"),
                 pyb::arg("variable") = pyb::none());
    add_function(catalog, "subset_grid", "source, bounds_or_coords, variable=None", &subset_grid_py,
                 pyb::arg("source"), pyb::arg("bounds_or_coords"), pyb::arg("variable") = pyb::none());
}

}  // namespace qv::py::gis
