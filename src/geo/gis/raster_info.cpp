/*
 * Builds the starting metadata record of a raster, formats a short text form of it and checks
 * height system names. Fields that create does not set keep their defaults until the caller fills
 * them.
 */
#include "geo/gis/raster_info.hpp"

#include "foundation/util/debug_text.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::geo::gis {

RasterInfo RasterInfo::create(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                              std::uint16_t band_count) {
    RasterInfo info;
    info.path = foundation::util::utf8_lossy(path.native());
    info.driver = "GTiff";
    info.width = width;
    info.height = height;
    info.band_count = band_count;
    // Sized to the band count at once, so producers can assign by band index; an absent entry
    // means no nodata, which differs from a nodata of 0.
    info.nodata_per_band.assign(band_count, std::nullopt);
    info.height_system = "unspecified";
    return info;
}

std::string RasterInfo::repr() const {
    return "RasterInfo(path=" + foundation::util::debug_quote(path) + ", driver=" + foundation::util::debug_quote(driver) +
           ", width=" + std::to_string(width) + ", height=" + std::to_string(height) +
           ", band_count=" + std::to_string(band_count) + ")";
}

bool is_valid_height_system(std::string_view name) {
    return name == "ellipsoidal" || name == "orthometric_egm96" || name == "chart_datum" || name == "unspecified";
}

}  // namespace qv::geo::gis
