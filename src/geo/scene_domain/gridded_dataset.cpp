/*
 * Reads raster files as datasets, whole or cut to world bounds, and names their bands. The whole
 * read checks the file's extension before opening it, while the subset goes straight to the pixel
 * read. The subset then turns the bounds into a pixel window, and that one window drives the
 * sample copy, the new transform and the new metadata, which keeps the three in agreement. The
 * first step that fails ends the call with its error.
 */
#include "geo/scene_domain/gridded_dataset.hpp"

#include <utility>

#include "foundation/util/unicode_text.hpp"
#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine.hpp"
#include "geo/gis/raster_values.hpp"
#include "geo/raster_read/pixel_reader.hpp"
#include "geo/raster_read/raster_reader.hpp"
#include "geo/warp/operation_info.hpp"

namespace qv::geo::scene_domain {

std::vector<std::string> band_variable_names(std::size_t band_count) {
    std::vector<std::string> names;
    names.reserve(band_count);
    // Numbering starts at 1, so a count of 3 gives "band_1" to "band_3" and a count of 0 gives an
    // empty list.
    for (std::size_t band = 1; band <= band_count; ++band) names.push_back("band_" + std::to_string(band));
    return names;
}

gis::GisResult<void> refuse_netcdf_path(const std::filesystem::path& path) {
    // The library's extension: empty for "..", for a name without a dot and
    // for one whose only dot leads it (".nc").
    const std::string extension = path.filename().extension().string();
    // A lone "." is too short to name a format, and text that is not valid UTF-8 cannot equal one
    // of the ASCII names below; both pass on to the reader.
    if (extension.size() < 2 || !foundation::util::is_valid_utf8(extension)) return {};
    std::string lowered = extension.substr(1);
    // Folding by hand touches only A to Z and does not depend on the locale: ".NC" becomes "nc".
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lowered == "nc" || lowered == "h5" || lowered == "hdf5" || lowered == "netcdf")
        return gis::fail(gis::GisError::backend_unavailable("backend_unavailable: netcdf backend required for read_gridded_dataset"));
    return {};
}

gis::GisResult<GriddedDataset> read_gridded_dataset(const std::filesystem::path& path) {
    QV_TRY(refuse_netcdf_path(path));
    auto read = geo::raster_read::read_raster(path, std::nullopt, std::nullopt, false);
    if (!read.ok()) return gis::fail(std::move(read).error());
    return GriddedDataset{std::move(read.value().array), std::move(read.value().info),
                          std::move(read.value().warnings)};
}

gis::GisResult<GridSubset> subset_grid(const std::filesystem::path& path, const gis::Bounds& bounds) {
    auto pixels = geo::raster_read::read_raster_data(path);
    if (!pixels.ok()) return gis::fail(std::move(pixels).error());
    // A reference into `pixels`, which therefore has to stay alive and unmoved until the metadata
    // is built.
    const gis::RasterInfo& source = pixels.value().info;
    // Either form of CRS is enough; only a grid with neither is refused.
    if (!source.crs_wkt && !source.crs_authority)
        return gis::fail(gis::GisError::missing_crs("missing_crs: spatial grid subset requires CRS metadata"));
    QV_TRY(gis::affine::validate_bounds_tuple(bounds, false));
    auto found = gis::affine::window_from_bounds(source, bounds, false);
    if (!found.ok()) return gis::fail(std::move(found).error());
    const gis::PixelWindow& window = found.value().window;
    auto cut = gis::raster_values::copy_window(pixels.value().array, source.nodata_per_band, window);
    if (!cut.ok()) return gis::fail(std::move(cut).error());
    // The window's column and row offsets shift the origin, so that pixel (0, 0) of the cut keeps
    // its place in the world.
    auto transform = gis::affine::window_transform(source, window.col_off, window.row_off);
    if (!transform.ok()) return gis::fail(std::move(transform).error());
    // Built before the return because it reads the dtype from `cut`, whose array is moved away
    // there.
    gis::RasterInfo info = geo::warp::operation_info(source, static_cast<std::uint32_t>(window.width),
                                           static_cast<std::uint32_t>(window.height), transform.value(),
                                           geo::crs::CrsSpec::from_raster_info(source), cut.value().dtype());
    return GridSubset{std::move(cut).value(), std::move(info)};
}

}  // namespace qv::geo::scene_domain
