// Raster files as gridded datasets whose bands are the variables "band_1",
// "band_2", ...: read whole, or cut to a window of world bounds. Only the
// GeoTIFF reader serves them; NetCDF and HDF5 files are recognised by their
// extension and refused before they are opened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::scene_domain {

// "band_1" to "band_{count}".
std::vector<std::string> band_variable_names(std::size_t band_count);

// BackendUnavailable "backend_unavailable: netcdf backend required for
// read_gridded_dataset" for a file name whose extension (after the last
// dot, none for a name whose only dot leads it) is nc, h5, hdf5 or netcdf
// in any ASCII case.
gis::GisResult<void> refuse_netcdf_path(const std::filesystem::path& path);

struct GriddedDataset {
    gis::RasterArray array;  // every band, the file's dtype
    gis::RasterInfo info;
    std::vector<gis::RasterWarning> warnings;
};

// The extension check, then the GeoTIFF read whole (its errors unchanged).
gis::GisResult<GriddedDataset> read_gridded_dataset(const std::filesystem::path& path);

struct GridSubset {
    gis::RasterArray array;  // the window of every band
    gis::RasterInfo info;    // of the window, with its own transform
};

// The whole file is read; then MissingCrs "missing_crs: spatial grid subset
// requires CRS metadata" for a grid without CRS, the bounds' own checks (no
// wrap-around), and the window's (bounds that miss the grid, an empty
// window), each with its message.
gis::GisResult<GridSubset> subset_grid(const std::filesystem::path& path, const gis::Bounds& bounds);

}  // namespace qv::geo::scene_domain
