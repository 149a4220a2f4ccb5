/*
 * Validates a DEM with its bounds and turns it into a GridHeights that the shadow functions can
 * index directly. terrain_grid_heights first settles the extent and the shape, then copies the
 * samples into a row-major vector, and only then derives pixel sizes and adjusts the heights in
 * place. The order matters, because the copy needs a two-dimensional array and the geoid step
 * needs the finished geometry. Each refusal is raised as a Python exception, so a returned grid is
 * complete.
 */
#include "py/geodesy/terrain_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/vertical_datum/earth_geoid.hpp"
#include "py/exceptions.hpp"

namespace qv::py::geodesy {

double wrap_longitude_deg(double lon) {
    // fmod keeps the sign of its first operand, hence the correction below. 190 gives 370 mod 360
    // = 10 and so -170; -190 gives -10, raised to 350, and so 170.
    double r = std::fmod(lon + 180.0, 360.0);
    if (r < 0.0) r += 360.0;
    return r - 180.0;
}

void add_geoid_undulations(std::vector<float>& heights, std::size_t rows, std::size_t cols, double west,
                           double north, double pixel_lon, double pixel_lat) {
    for (std::size_t r = 0; r < rows; ++r) {
        // Row 0 is the northernmost, and the half pixel moves from the cell's edge to its centre.
        const double lat = north - (static_cast<double>(r) + 0.5) * pixel_lat;
        for (std::size_t c = 0; c < cols; ++c) {
            // On a grid across the antimeridian the sum passes 180, so it is wrapped before the
            // geoid lookup.
            const double lon = wrap_longitude_deg(west + (static_cast<double>(c) + 0.5) * pixel_lon);
            const double undulation = unwrap(geo::vertical_datum::undulation_deg(lat, lon), ErrorText::Bare);
            heights[r * cols + c] += static_cast<float>(undulation);
        }
    }
}

std::vector<float> row_major_heights(const pyb::array_t<float, 0>& dem) {
    // unchecked<2> throws unless the array has two dimensions; terrain_grid_heights tests that
    // beforehand to give its own message. Element access goes through the strides, so a transposed
    // or sliced array is read correctly.
    const auto view = dem.unchecked<2>();
    std::vector<float> heights;
    heights.reserve(static_cast<std::size_t>(dem.shape(0) * dem.shape(1)));
    for (pyb::ssize_t r = 0; r < dem.shape(0); ++r)
        for (pyb::ssize_t c = 0; c < dem.shape(1); ++c) heights.push_back(view(r, c));
    return heights;
}

void refuse_height_system(const std::string& height_system) {
    raise_exception(PyExc_ValueError, "unsupported height_system \"" + height_system +
                                          "\"; expected 'ellipsoidal' or 'orthometric_egm96'");
}

GridHeights terrain_grid_heights(const pyb::array_t<float, 0>& dem, const std::vector<double>& bounds,
                                 const std::string& height_system) {
    GridHeights grid;
    // The order is west, south, east, north. The four reads are not bounds-checked, so the caller
    // must pass at least four numbers.
    grid.west = bounds[0];
    grid.south = bounds[1];
    const double east = bounds[2];
    grid.north = bounds[3];
    // Written so that a NaN fails every comparison.
    grid.east_local = east > grid.west ? east : east + 360.0;
    const double span = grid.east_local - grid.west;
    if (!(grid.north >= -90.0 && std::abs(grid.south) <= 90.0 && std::abs(grid.west) <= 180.0 &&
          std::abs(east) <= 180.0 && grid.north > grid.south && span > 0.0 && span < 180.0 && grid.north <= 90.0))
        raise_exception(PyExc_ValueError, "bounds must be a local EPSG:4326 extent spanning less than 180 degrees");
    // Rows and columns are stored as 32-bit values, so larger shapes must be refused before the
    // casts.
    constexpr auto kU32 = static_cast<pyb::ssize_t>(std::numeric_limits<std::uint32_t>::max());
    if (dem.ndim() != 2 || dem.shape(0) < 2 || dem.shape(1) < 2 || dem.shape(0) > kU32 || dem.shape(1) > kU32)
        raise_exception(PyExc_ValueError, "dem must be at least 2x2");
    grid.rows = static_cast<std::uint32_t>(dem.shape(0));
    grid.columns = static_cast<std::uint32_t>(dem.shape(1));
    grid.heights = row_major_heights(dem);
    if (!std::all_of(grid.heights.begin(), grid.heights.end(), [](float h) { return std::isfinite(h); }))
        raise_exception(PyExc_ValueError, "dem heights must be finite");
    // The bounds are the outer edges of the cells, not the sample centres: two rows over one
    // degree give a pixel of 0.5, with centres 0.25 and 0.75 below north.
    grid.pixel_lat = (grid.north - grid.south) / grid.rows;
    grid.pixel_lon = span / grid.columns;
    // Orthometric heights are measured from the geoid, so adding its undulation makes them
    // ellipsoidal. Any other unknown name is refused only here, after the bounds and samples have
    // passed.
    if (height_system == "orthometric_egm96") {
        add_geoid_undulations(grid.heights, grid.rows, grid.columns, grid.west, grid.north, grid.pixel_lon,
                              grid.pixel_lat);
    } else if (height_system != "ellipsoidal") {
        refuse_height_system(height_system);
    }
    return grid;
}

}  // namespace qv::py::geodesy
