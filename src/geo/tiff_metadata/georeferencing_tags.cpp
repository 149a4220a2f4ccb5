/*
 * Works out where a GeoTIFF lies from its tags: read_transform gives the pixel-to-world
 * coefficients, read_crs the WKT text, an authority code or both. Each returns an empty optional
 * when its tags are absent and an error when they are present but unusable. The key directory
 * serves both: its raster type key decides whether the transform is shifted, its citation and code
 * keys name the CRS. A malformed directory is passed over by the first and reported by the second.
 */
#include "geo/tiff_metadata/georeferencing_tags.hpp"

#include <cmath>

namespace qv::geo::tiff_metadata {

namespace {

// GeoKey ids from the GeoTIFF standard, not TIFF tags: they are matched against the first field of
// a key directory entry.
constexpr std::uint16_t kRasterTypeKey = 1025, kGtCitationKey = 1026, kGeographicTypeKey = 2048,
                        kGeogCitationKey = 2049, kProjectedTypeKey = 3072, kPcsCitationKey = 3073;
constexpr std::uint16_t kRasterPixelIsPoint = 2;

gis::GisError decoder_error(const formats::tiff::TiffError& error) { return gis::GisError::from_tiff(error.text()); }

// A tag's doubles: absent, the values, or the error of reading (InvalidRaster)
// or converting them (InvalidTransform).
gis::GisResult<std::optional<std::vector<double>>> doubles_of(formats::tiff::TiffDecoder& decoder, std::uint16_t tag) {
    auto value = decoder.tag_value(tag);
    if (!value) return gis::fail(decoder_error(value.error()));
    // The result carries a failed read and the optional inside it an absent tag, so callers have
    // to test both levels.
    if (!*value) return std::optional<std::vector<double>>{};
    auto doubles = (*value)->doubles();
    if (!doubles) return gis::fail(gis::GisError::invalid_transform(doubles.error().text()));
    return std::optional<std::vector<double>>(std::move(doubles).value());
}

// True for an empty list, so callers check the length first.
bool all_finite(const std::vector<double>& values) {
    for (double v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// Whether the key directory says PixelIsPoint. A directory that cannot be
// read or is malformed says nothing here: read_crs reports it.
bool pixel_is_point(formats::tiff::TiffDecoder& decoder) {
    auto value = decoder.tag_value(geotiff_tag::kGeoKeyDirectory);
    if (!value || !*value) return false;
    auto keys = (*value)->u16_list();
    // The directory opens with a header of four numbers, the last being the entry count, and
    // entries of four numbers follow.
    if (!keys || keys->size() < 4) return false;
    const std::size_t count = (*keys)[3];
    // Entry k takes the numbers from 4 + 4k to 7 + 4k, and one that runs past the list ends the
    // search. With 10 numbers and a count of 2, entry 0 (4 to 7) is read, but entry 1 would end at
    // 11.
    for (std::size_t k = 0; k < count && 4 + 4 * k + 3 < keys->size(); ++k) {
        const std::uint16_t* entry = keys->data() + 4 + 4 * k;
        // Location 0 means that the fourth field is the value itself and not an offset into
        // another tag. The first such entry decides.
        if (entry[0] == kRasterTypeKey && entry[1] == 0 && entry[2] == 1) return entry[3] == kRasterPixelIsPoint;
    }
    return false;
}

gis::GisResult<std::optional<gis::AffineTransform>> shifted_for_raster_type(formats::tiff::TiffDecoder& decoder,
                                                                           gis::AffineTransform transform) {
    if (!pixel_is_point(decoder)) return std::optional<gis::AffineTransform>(transform);
    // The tie point names a pixel's centre: the grid's corner lies half a
    // pixel up and left of it.
    const gis::WorldPoint corner = transform.apply(-0.5, -0.5);
    // Only the origin moves; the four other terms are kept. For north-up pixels of 10 units with
    // origin (100, 200), the corner becomes (95, 205).
    auto moved = gis::AffineTransform::create(transform.a(), transform.b(), corner.x, transform.d(), transform.e(),
                                              corner.y);
    if (!moved) return gis::fail(std::move(moved).error());
    return std::optional<gis::AffineTransform>(*moved);
}

}  // namespace

gis::GisResult<std::optional<gis::AffineTransform>> read_transform(formats::tiff::TiffDecoder& decoder) {
    using Found = std::optional<gis::AffineTransform>;
    // A full matrix takes precedence: once the tag is there, pixel scale and tie point are not
    // looked at, even when the matrix is refused.
    if (decoder.has_tag(geotiff_tag::kModelTransformation)) {
        auto matrix = doubles_of(decoder, geotiff_tag::kModelTransformation);
        if (!matrix) return gis::fail(std::move(matrix).error());
        const std::vector<double>& m = **matrix;
        if (m.size() != 16) {
            return gis::fail(gis::GisError::invalid_transform(
                "ModelTransformationTag must contain exactly 16 doubles, found " + std::to_string(m.size())));
        }
        if (!all_finite(m)) {
            return gis::fail(gis::GisError::invalid_transform("ModelTransformationTag coefficients must be finite"));
        }
        // The matrix is 4 by 4, stored row by row. Height must not affect x or y (2 and 6), x and
        // y must not affect height (8 and 9), and the last row must be 0, 0, 0, 1. The height
        // scale and offset, 10 and 11, may hold any finite value because they are dropped.
        if (m[2] != 0 || m[6] != 0 || m[8] != 0 || m[9] != 0 || m[12] != 0 || m[13] != 0 || m[14] != 0 ||
            m[15] != 1) {
            return gis::fail(
                gis::GisError::invalid_transform("ModelTransformationTag is not a finite 2D affine transform"));
        }
        auto transform = gis::AffineTransform::create(m[0], m[1], m[3], m[4], m[5], m[7]);
        if (!transform) return gis::fail(std::move(transform).error());
        return shifted_for_raster_type(decoder, *transform);
    }
    auto scale = doubles_of(decoder, geotiff_tag::kModelPixelScale);
    if (!scale) return gis::fail(std::move(scale).error());
    auto tiepoint = doubles_of(decoder, geotiff_tag::kModelTiepoint);
    if (!tiepoint) return gis::fail(std::move(tiepoint).error());
    // Neither tag simply means a raster without a position. One without the other cannot place it,
    // so the two cases below are errors.
    if (!*scale && !*tiepoint) return Found{};
    if (!*scale) {
        return gis::fail(gis::GisError::invalid_transform("ModelTiepointTag is present but ModelPixelScaleTag is missing"));
    }
    if (!*tiepoint) {
        return gis::fail(gis::GisError::invalid_transform("ModelPixelScaleTag is present but ModelTiepointTag is missing"));
    }
    const std::vector<double>& s = **scale;
    const std::vector<double>& t = **tiepoint;
    // Six doubles are exactly one tie point; a file with several, such as 12 doubles for two, is
    // refused.
    if (s.size() != 3 || t.size() != 6) {
        return gis::fail(gis::GisError::invalid_transform(
            "GeoTIFF pixel scale/tiepoint tags must contain exactly 3 and 6 doubles, found " +
            std::to_string(s.size()) + " and " + std::to_string(t.size())));
    }
    if (!all_finite(s) || !all_finite(t)) {
        return gis::fail(gis::GisError::invalid_transform("GeoTIFF pixel scale/tiepoint coefficients must be finite"));
    }
    // The third scale belongs to height and only has to be finite.
    if (!(s[0] > 0) || !(s[1] > 0)) {
        return gis::fail(gis::GisError::invalid_transform(
            "GeoTIFF pixel scales must be positive (no mirrored or south-up transforms)"));
    }
    // The tie point puts pixel (t[0], t[1]) at world (t[3], t[4]), and stepping back to pixel (0,
    // 0) gives the origin. Rows run down while y runs up, hence the negative row term and the plus
    // sign in the y origin. With scale 2 and pixel (10, 5) at (500, 900), the origin is (480,
    // 910).
    auto transform = gis::AffineTransform::create(s[0], 0.0, t[3] - t[0] * s[0], 0.0, -s[1], t[4] + t[1] * s[1]);
    if (!transform) return gis::fail(std::move(transform).error());
    return shifted_for_raster_type(decoder, *transform);
}

gis::GisResult<std::optional<CrsTags>> read_crs(formats::tiff::TiffDecoder& decoder) {
    using Found = std::optional<CrsTags>;
    std::optional<std::string> ascii;
    std::vector<std::uint8_t> ascii_bytes;
    {
        auto value = decoder.tag_value(geotiff_tag::kGeoAsciiParams);
        if (!value) return gis::fail(decoder_error(value.error()));
        if (*value) {
            auto text = (*value)->ascii();
            if (!text) return gis::fail(gis::GisError::invalid_crs(text.error().text()));
            ascii = std::move(text).value();
            // Citation entries address the text by offset and count, so the raw bytes are kept
            // beside it. They are moved out only after ascii() has read them.
            ascii_bytes = std::move((*value)->bytes);
        }
    }
    auto directory_value = decoder.tag_value(geotiff_tag::kGeoKeyDirectory);
    if (!directory_value) return gis::fail(decoder_error(directory_value.error()));
    // Without a directory the ASCII text is the only source, and text with neither WKT nor an IAU
    // code counts as no CRS.
    if (!*directory_value) {
        if (!ascii) return Found{};
        auto authority = iau_authority_from_ascii(*ascii);
        if (!authority) return gis::fail(std::move(authority).error());
        auto wkt = validated_wkt_from_ascii(*ascii);
        if (!wkt) return gis::fail(std::move(wkt).error());
        if (!*wkt && !*authority) return Found{};
        return Found(CrsTags{*wkt, *authority});
    }
    auto keys = (*directory_value)->u16_list();
    if (!keys) return gis::fail(gis::GisError::invalid_crs(keys.error().text()));
    if (keys->size() < 4) return gis::fail(gis::GisError::invalid_crs("GeoKeyDirectoryTag is too short"));
    const std::uint64_t key_count = (*keys)[3];
    // Checked once here so that the loop can index its entries freely: a count of 3 needs 16
    // numbers.
    if (keys->size() < 4 + 4 * key_count) {
        return gis::fail(gis::GisError::invalid_crs("GeoKeyDirectoryTag entry count exceeds tag length"));
    }
    // WKT found in the whole text is only the starting value; a citation that holds WKT replaces
    // it in the loop, and the last such citation stands.
    std::optional<std::string> wkt;
    if (ascii) {
        auto found = validated_wkt_from_ascii(*ascii);
        if (!found) return gis::fail(std::move(found).error());
        wkt = *found;
    }
    std::optional<Authority> geographic_citation, other_citation;
    // The values 0 and 32767 are passed over in the loop, which leaves these empty and lets a
    // citation name the authority.
    std::optional<std::uint16_t> geographic_code, projected_code;
    for (std::uint64_t k = 0; k < key_count; ++k) {
        const std::uint16_t* entry = keys->data() + 4 + 4 * k;
        const std::uint16_t id = entry[0], location = entry[1], count = entry[2], value = entry[3];
        if (location == geotiff_tag::kGeoAsciiParams &&
            (id == kGtCitationKey || id == kGeogCitationKey || id == kPcsCitationKey)) {
            if (!ascii) continue;
            // The entry's third field is the count, the fourth the offset.
            const auto citation = extract_ascii_range(ascii_bytes, value, count);
            if (!citation) continue;
            if (looks_like_wkt(*citation)) {
                auto checked = validate_wkt_literal(*citation);
                if (!checked) return gis::fail(std::move(checked).error());
                wkt = std::move(checked).value();
            }
            auto authority = iau_authority_from_ascii(*citation);
            if (!authority) return gis::fail(std::move(authority).error());
            // The geographic citation is kept apart because it ranks below the other two when the
            // authority is chosen.
            if (*authority) (id == kGeogCitationKey ? geographic_citation : other_citation) = *authority;
        } else if (location == 0 && count == 1 && (id == kGeographicTypeKey || id == kProjectedTypeKey) &&
                   value != 0 && value != 32767) {
            (id == kGeographicTypeKey ? geographic_code : projected_code) = value;
        }
    }
    std::optional<Authority> authority;
    // Ranking waits until the loop is done, so the order of the keys does not matter between
    // kinds. A numeric code beats citation text, and a projected code beats a geographic one: with
    // 3857 and 4326 both present the answer is EPSG 3857. The whole ASCII text is searched last.
    if (projected_code || geographic_code) {
        authority = Authority{{"name", "EPSG"}, {"code", std::to_string(projected_code ? *projected_code : *geographic_code)}};
    } else if (other_citation) {
        authority = other_citation;
    } else if (geographic_citation) {
        authority = geographic_citation;
    } else if (ascii) {
        auto found = iau_authority_from_ascii(*ascii);
        if (!found) return gis::fail(std::move(found).error());
        authority = *found;
    }
    if (!wkt && !authority) return Found{};
    return Found(CrsTags{wkt, authority});
}

}  // namespace qv::geo::tiff_metadata
