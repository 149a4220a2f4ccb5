/*
 * Turns the write options into directory entries, group by group, and stops at the first error. A
 * transform or CRS that is not set adds nothing, and neither does a nodata list without a value.
 * Transform and nodata each have two encodings, chosen from the values themselves, so the same
 * options lead to the same tags whichever writer calls in.
 */
#include "geo/raster_write/geotiff_tags.hpp"

#include <cmath>
#include <string>

#include "foundation/util/number_text.hpp"
#include "geo/raster_write/crs_geokeys.hpp"
#include "geo/raster_write/encoder_status.hpp"

namespace qv::geo::raster_write {

namespace {

constexpr std::uint16_t kImageDescriptionTag = 270;
constexpr std::uint16_t kPixelScaleTag = 33550;
constexpr std::uint16_t kTiepointTag = 33922;
constexpr std::uint16_t kTransformationTag = 34264;

gis::GisResult<void> write_transform(formats::tiff::DirectoryBuilder& directory, const gis::AffineTransform& t) {
    // A NaN scale passes as north-up, a NaN rotation does not.
    const bool north_up = t.b() == 0.0 && t.d() == 0.0 && !(t.a() < 0.0) && !(t.e() > 0.0);
    if (north_up) {
        // The scale holds sizes without sign: a = 10 and e = -10 give 10, 10, 0. The tiepoint then
        // fixes pixel (0, 0) at (c, f).
        const double scale[] = {std::fabs(t.a()), std::fabs(t.e()), 0.0};
        const double tiepoint[] = {0.0, 0.0, 0.0, t.c(), t.f(), 0.0};
        QV_TRY(from_encoder(directory.add_doubles(kPixelScaleTag, scale)));
        return from_encoder(directory.add_doubles(kTiepointTag, tiepoint));
    }
    // Row-major 4 x 4 matrix: x = a·column + b·row + c and y = d·column + e·row + f, so the
    // offsets sit in the fourth column and z stays 0.
    const double matrix[] = {t.a(), t.b(), 0.0, t.c(), t.d(), t.e(), 0.0, t.f(),
                             0.0,   0.0,   0.0, 0.0,   0.0,   0.0,   0.0, 1.0};
    return from_encoder(directory.add_doubles(kTransformationTag, matrix));
}

std::string nodata_text(double value) { return std::isnan(value) ? "nan" : foundation::util::plain_number(value); }

// NaN matches NaN, and 0.0 matches -0.0.
bool same_nodata(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

gis::GisResult<void> write_nodata(formats::tiff::DirectoryBuilder& directory, const std::vector<std::optional<double>>& nodata) {
    bool any = false;
    // Band 0 is the reference for the others. When it has no value this starts false, and the &&
    // in the loop then never dereferences the empty front.
    bool all_equal = !nodata.empty() && nodata.front().has_value();
    for (const std::optional<double>& value : nodata) {
        any = any || value.has_value();
        all_equal = all_equal && value && same_nodata(*value, *nodata.front());
    }
    if (!any) return {};
    if (all_equal) return from_encoder(directory.add_ascii(kGdalNodataTag, nodata_text(*nodata.front())));
    // The position in the list is the band, so unset bands need a placeholder: NaN followed by an
    // unset band ends the text with "nan,none".
    std::string list = "quarvex:nodata_per_band=";
    for (std::size_t band = 0; band < nodata.size(); ++band) {
        if (band > 0) list += ',';
        list += nodata[band] ? nodata_text(*nodata[band]) : "none";
    }
    return from_encoder(directory.add_ascii(kImageDescriptionTag, list));
}

}  // namespace

gis::GisResult<void> write_geotiff_tags(formats::tiff::DirectoryBuilder& directory, const WriteRasterOptions& options) {
    if (options.transform) QV_TRY(write_transform(directory, *options.transform));
    if (options.crs) QV_TRY(write_crs_geokeys(directory, *options.crs));
    QV_TRY(write_nodata(directory, options.nodata));
    const std::string& height = options.height_system;
    // Only these three texts reach the file; any other value, the empty one included, adds no tag
    // and is not an error.
    if (height == "ellipsoidal" || height == "orthometric_egm96" || height == "chart_datum") {
        QV_TRY(from_encoder(directory.add_ascii(kHeightSystemTag, height)));
    }
    return {};
}

}  // namespace qv::geo::raster_write
