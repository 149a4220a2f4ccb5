// The north-up EPSG:4326 height grid the terrain line-of-sight functions
// take: the shared check of its bounds and samples, and the conversion of
// its heights to the ellipsoidal system. Sample centres lie at
// lat_r = north - (r + 0.5)·pixel_lat and lon_c = w(west + (c + 0.5)·pixel_lon).
#pragma once

#include <pybind11/numpy.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qv::py::geodesy {

namespace pyb = pybind11;

// A longitude wrapped into [-180, 180).
double wrap_longitude_deg(double lon);

// Adds the EGM96 undulation at every sample centre (narrowed to f32, added
// in f32) to row-major heights; a broken embedded geoid raises.
void add_geoid_undulations(std::vector<float>& heights, std::size_t rows, std::size_t cols, double west,
                           double north, double pixel_lon, double pixel_lat);

// The DEM's values row-major in its logical order, whatever its strides.
std::vector<float> row_major_heights(const pyb::array_t<float, 0>& dem);

// The grid's heights in the ellipsoidal system with its geometry; the
// east edge is unwrapped past the antimeridian (east_local > west).
struct GridHeights {
    std::vector<float> heights;
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    double west = 0.0;
    double south = 0.0;
    double east_local = 0.0;
    double north = 0.0;
    double pixel_lon = 0.0;
    double pixel_lat = 0.0;
};

// Refusals are ValueError: bounds that are no local extent spanning less
// than 180 degrees of longitude (a latitude span of 180 passes), a DEM
// smaller than 2 x 2 or not two-dimensional, a non-finite height, or a
// height system other than "ellipsoidal" and "orthometric_egm96".
GridHeights terrain_grid_heights(const pyb::array_t<float, 0>& dem, const std::vector<double>& bounds,
                                 const std::string& height_system);

// The ValueError of an unknown height system.
[[noreturn]] void refuse_height_system(const std::string& height_system);

}  // namespace qv::py::geodesy
