/*
 * Compares two rasters' metadata field by field and collects one warning for each field that
 * differs. The tests are independent, so one cause can raise several warnings, and an empty result
 * means that none of the compared fields differ.
 */
#include "geo/warp/alignment_diagnostics.hpp"

#include "geo/gis/nodata_values.hpp"

namespace qv::geo::warp {

namespace {

// Optional records compared with IEEE equality, so NaN never equals.
template <class T>
bool differ(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return true;
    // Both are present or both absent here. Two absent values count as equal, and negating `==`
    // makes a NaN inside a record a difference.
    return a && !(*a == *b);
}

bool nodata_lists_differ(const gis::NodataPerBand& a, const gis::NodataPerBand& b) {
    // Lists of unequal length differ whatever they hold; this also keeps b[i] in range below.
    if (a.size() != b.size()) return true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!gis::same_nodata(a[i], b[i])) return true;
    }
    return false;
}

}  // namespace

std::vector<gis::RasterWarning> alignment_diagnostics(const gis::RasterInfo& source, const gis::RasterInfo& target) {
    std::vector<gis::RasterWarning> out;
    if (source.width != target.width || source.height != target.height) {
        out.emplace_back("shape_mismatch", "source and target raster shapes differ", "shape");
    }
    if (differ(source.transform, target.transform)) {
        out.emplace_back("transform_mismatch", "source and target affine transforms differ", "transform");
    }
    if (differ(source.resolution, target.resolution)) {
        out.emplace_back("resolution_mismatch", "source and target resolutions differ", "resolution");
    }
    if (differ(source.bounds, target.bounds)) {
        out.emplace_back("bounds_mismatch", "source and target bounds differ", "bounds");
    }
    if (nodata_lists_differ(source.nodata_per_band, target.nodata_per_band)) {
        out.emplace_back("nodata_mismatch", "source and target nodata metadata differ", "nodata_per_band");
    }
    return out;
}

}  // namespace qv::geo::warp
