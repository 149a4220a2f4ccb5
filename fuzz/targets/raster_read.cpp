// Local GeoTIFF rasters through the general raster reader behind the
// module's read_raster*: the TIFF structure and the GeoTIFF tags read into a
// RasterInfo (transform, CRS keys and citations, nodata texts, dtypes), then
// a small window of every band read with its validity mask, and the same
// window again past the raster's far corner.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "geo/raster_read/raster_reader.hpp"
#include "geo/tiff_metadata/raster_info_reader.hpp"
#include "support/check.hpp"
#include "support/input_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qv::geo::raster_read;
    using namespace qv::geo::tiff_metadata;
    const std::string& path = qv::fuzz::tiff_input_file().write(data, size);
    auto info = read_raster_info(path);
    if (!info) return 0;
    QV_FUZZ_CHECK(info->dtype_per_band.size() == info->band_count);
    // A window the decode budget keeps small whatever size the header claims.
    const qv::geo::gis::PixelWindow corner{0, 0, std::min<std::uint32_t>(info->width, 16),
                                           std::min<std::uint32_t>(info->height, 16)};
    auto read = read_raster(path, std::nullopt, corner, true);
    if (read) {
        const std::size_t samples = std::size_t{read->info.width} * read->info.height * read->info.band_count;
        QV_FUZZ_CHECK(read->nodata_per_band.size() == read->bands.size());
        QV_FUZZ_CHECK(!read->mask || read->mask->size() == samples);
    }
    const qv::geo::gis::PixelWindow beyond{static_cast<std::int64_t>(info->width) - 4,
                                           static_cast<std::int64_t>(info->height) - 4, 8, 8};
    (void)read_raster(path, std::nullopt, beyond, false);
    return 0;
}
