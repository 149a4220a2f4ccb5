#include "geo/scene_domain/gridded_dataset.hpp"

#include <utility>

#include "foundation/util/unicode_text.hpp"
#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine.hpp"
#include "geo/gis/raster_values.hpp"
#include "geo/raster_read/pixel_reader.hpp"
#include "geo/raster_read/raster_reader.hpp"
#include "geo/warp/operation_info.hpp"

namespace qv::gis {

std::vector<std::string> band_variable_names(std::size_t band_count) {
    std::vector<std::string> names;
    names.reserve(band_count);
    for (std::size_t band = 1; band <= band_count; ++band) names.push_back("band_" + std::to_string(band));
    return names;
}

GisResult<void> refuse_netcdf_path(const std::filesystem::path& path) {
    // The library's extension: empty for "..", for a name without a dot and
    // for one whose only dot leads it (".nc").
    const std::string extension = path.filename().extension().string();
    if (extension.size() < 2 || !util::is_valid_utf8(extension)) return {};
    std::string lowered = extension.substr(1);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lowered == "nc" || lowered == "h5" || lowered == "hdf5" || lowered == "netcdf")
        return fail(GisError::backend_unavailable("backend_unavailable: netcdf backend required for read_gridded_dataset"));
    return {};
}

GisResult<GriddedDataset> read_gridded_dataset(const std::filesystem::path& path) {
    QV_TRY(refuse_netcdf_path(path));
    auto read = geotiff::raster_info::read_raster(path, std::nullopt, std::nullopt, false);
    if (!read.ok()) return fail(std::move(read).error());
    return GriddedDataset{std::move(read.value().array), std::move(read.value().info),
                          std::move(read.value().warnings)};
}

GisResult<GridSubset> subset_grid(const std::filesystem::path& path, const Bounds& bounds) {
    auto pixels = geotiff::raster_read::read_raster_data(path);
    if (!pixels.ok()) return fail(std::move(pixels).error());
    const RasterInfo& source = pixels.value().info;
    if (!source.crs_wkt && !source.crs_authority)
        return fail(GisError::missing_crs("missing_crs: spatial grid subset requires CRS metadata"));
    QV_TRY(affine::validate_bounds_tuple(bounds, false));
    auto found = affine::window_from_bounds(source, bounds, false);
    if (!found.ok()) return fail(std::move(found).error());
    const PixelWindow& window = found.value().window;
    auto cut = raster_values::copy_window(pixels.value().array, source.nodata_per_band, window);
    if (!cut.ok()) return fail(std::move(cut).error());
    auto transform = affine::window_transform(source, window.col_off, window.row_off);
    if (!transform.ok()) return fail(std::move(transform).error());
    RasterInfo info = warp::operation_info(source, static_cast<std::uint32_t>(window.width),
                                           static_cast<std::uint32_t>(window.height), transform.value(),
                                           crs::CrsSpec::from_raster_info(source), cut.value().dtype());
    return GridSubset{std::move(cut).value(), std::move(info)};
}

}  // namespace qv::gis
