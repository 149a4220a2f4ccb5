/*
 * Builds a RasterInfo from a TIFF's tags without asking the decoder for pixels. read_raster_info
 * checks the path, opens the file and passes a decoder on to raster_info_from_decoder, which also
 * works on a decoder opened elsewhere. That function goes through the tags group by group, filling
 * the record, adding a warning or returning an error at once. The band count is read first because
 * the per-band lists are sized by it, and the georeferenced flag is set last because it needs both
 * transform and CRS.
 */
#include "geo/tiff_metadata/raster_info_reader.hpp"

#include <sys/stat.h>

#include <cmath>

#include "formats/files/regular_file.hpp"
#include "formats/tiff/byte_source.hpp"
#include "formats/tiff/tiff_code_names.hpp"
#include "foundation/util/debug_text.hpp"
#include "foundation/util/unicode_text.hpp"
#include "geo/crs/ascii_text.hpp"
#include "geo/tiff_metadata/georeferencing_tags.hpp"

namespace qv::geo::tiff_metadata {

namespace {

using gis::GisError;
using gis::RasterWarning;

GisError info_decoder_error(const formats::tiff::TiffError& error) { return GisError::from_tiff(error.text()); }

// The registry's name of a compression the raster writer also writes (the
// name its options take back), else UNKNOWN(code).
std::string compression_name(std::uint16_t code) {
    namespace compression = formats::tiff::compression;
    // Adobe's older code holds the same zlib stream as deflate's.
    const std::uint16_t as_written = code == compression::kAdobeDeflate ? compression::kDeflate : code;
    const bool written = as_written == compression::kNone || as_written == compression::kLzw ||
                         as_written == compression::kDeflate || as_written == compression::kPackBits;
    if (written) {
        if (const auto name = formats::tiff::compression_code_name(as_written)) return std::string(*name);
    }
    return "UNKNOWN(" + std::to_string(code) + ")";
}

// A tag's ASCII text: absent, the text, or InvalidRaster (unreadable, or a
// value that is not ASCII).
gis::GisResult<std::optional<std::string>> ascii_tag(formats::tiff::TiffDecoder& decoder, std::uint16_t tag) {
    auto value = decoder.tag_value(tag);
    if (!value) return gis::fail(info_decoder_error(value.error()));
    if (!*value) return std::optional<std::string>{};
    auto text = (*value)->ascii();
    if (!text) return gis::fail(info_decoder_error(text.error()));
    return std::optional<std::string>(std::move(text).value());
}

// An absent tag gives an empty optional and a tag without values an empty list; the caller treats
// these differently for BitsPerSample.
gis::GisResult<std::optional<std::vector<std::uint16_t>>> u16_list_tag(formats::tiff::TiffDecoder& decoder, std::uint16_t tag) {
    auto value = decoder.tag_value(tag);
    if (!value) return gis::fail(info_decoder_error(value.error()));
    if (!*value) return std::optional<std::vector<std::uint16_t>>{};
    auto list = (*value)->u16_list();
    if (!list) return gis::fail(info_decoder_error(list.error()));
    return std::optional<std::vector<std::uint16_t>>(std::move(list).value());
}

// NULs inside the text stay. The result is a view into the text passed in, which has to outlive
// it.
std::string_view info_trim_nuls(std::string_view text) {
    while (!text.empty() && text.front() == '\0') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return text;
}

}  // namespace

// TIFF's sample formats are 1 for unsigned, 2 for signed and 3 for floating point. The names are
// string literals, so the returned view stays valid.
std::optional<std::string_view> dtype_name(std::uint16_t bits, std::uint16_t format, SampleTypes types) {
    if (bits == 8 && format == 1) return "uint8";
    if (bits == 16 && format == 1) return "uint16";
    if (bits == 16 && format == 2) return "int16";
    if (bits == 32 && format == 1) return "uint32";
    if (bits == 32 && format == 2) return "int32";
    if (bits == 32 && format == 3) return "float32";
    if (bits == 64 && format == 3) return "float64";
    // Without AnyInteger these three fall through to nullopt, which raster_info_from_decoder turns
    // into an unsupported dtype error.
    if (types == SampleTypes::AnyInteger) {
        if (bits == 8 && format == 2) return "int8";
        if (bits == 64 && format == 1) return "uint64";
        if (bits == 64 && format == 2) return "int64";
    }
    return std::nullopt;
}

gis::GisResult<void> validate_tiff_path(const std::filesystem::path& path) {
    // A file named just ".tif" has no extension by the rules of std::filesystem, so it is refused.
    const std::string extension = path.filename().extension().string();
    if (crs::equals_ignore_ascii_case(extension, ".tif") || crs::equals_ignore_ascii_case(extension, ".tiff")) return {};
    return gis::fail(GisError::unsupported_driver("G-002a1 read_raster_info supports local TIFF/GeoTIFF only: " +
                                                  foundation::util::utf8_lossy(path.native())));
}

gis::GisResult<gis::RasterInfo> read_raster_info(const std::filesystem::path& path, SampleTypes types) {
    struct stat st {};
    // c_str() ends at the first NUL, so a path holding one would be looked up under a shorter
    // name; it counts as not found instead. So does a stat that fails for whatever reason. Since
    // this precedes the extension check, a missing .png is reported as not found and not as an
    // unsupported driver.
    if (path.native().find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) {
        return gis::fail(GisError::not_found(path));
    }
    QV_TRY(validate_tiff_path(path));
    auto file = formats::files::RegularFile::open(path.native());
    if (!file) {
        const Error& error = file.error();
        // The system's own error is passed on when the failure carries one; otherwise only its
        // message is left to report.
        return gis::fail(error.io_error() ? GisError::from_io(*error.io_error()) : GisError::io(error.message()));
    }
    // Declared before the decoder that is opened on it, so it is destroyed after it.
    formats::tiff::FileByteSource source(std::move(file).value());
    auto decoder = formats::tiff::TiffDecoder::open(source);
    if (!decoder) return gis::fail(info_decoder_error(decoder.error()));
    return raster_info_from_decoder(*decoder, foundation::util::utf8_lossy(path.native()), types);
}

gis::GisResult<gis::RasterInfo> raster_info_from_decoder(formats::tiff::TiffDecoder& decoder, std::string_view path,
                                                         SampleTypes types) {
    using namespace tiff_metadata::geotiff_tag;
    // One sample per pixel is TIFF's default when the tag is absent.
    std::uint16_t band_count = 1;
    {
        auto value = decoder.tag_value(formats::tiff::tag::kSamplesPerPixel);
        if (!value) return gis::fail(info_decoder_error(value.error()));
        if (*value) {
            auto count = (*value)->u16();
            if (!count) return gis::fail(info_decoder_error(count.error()));
            band_count = *count;
        }
    }
    gis::RasterInfo info = gis::RasterInfo::create(std::filesystem::path(std::string(path)), decoder.width(),
                                                   decoder.height(), band_count);

    auto bits = u16_list_tag(decoder, formats::tiff::tag::kBitsPerSample);
    if (!bits) return gis::fail(std::move(bits).error());
    auto formats = u16_list_tag(decoder, formats::tiff::tag::kSampleFormat);
    if (!formats) return gis::fail(std::move(formats).error());
    // An empty list would leave the fallback to the first value below with nothing to read.
    // SampleFormat needs no such check, because an empty list there counts as format 1.
    if (*bits && (*bits)->empty() && band_count > 0) {
        return gis::fail(GisError::invalid_raster("TIFF BitsPerSample tag has no values"));
    }
    // A file with neither tag comes out as uint8, from 8 bits and format 1. With three bands and a
    // bits list of {16}, bands 1 and 2 take 16 from the first entry.
    for (std::uint16_t band = 0; band < band_count; ++band) {
        // A short list repeats its first value, for both tags: the decoder
        // reads every band with the first band's layout.
        const std::uint16_t b = !*bits ? 8 : band < (*bits)->size() ? (**bits)[band] : (**bits)[0];
        const std::uint16_t f = !*formats || (*formats)->empty() ? 1
                                : band < (*formats)->size()      ? (**formats)[band]
                                                                 : (**formats)[0];
        const auto name = dtype_name(b, f, types);
        // One band of an unsupported type refuses the whole raster.
        if (!name) {
            return gis::fail(GisError::unsupported_dtype("unsupported TIFF dtype bits_per_sample=" + std::to_string(b) +
                                                         ", sample_format=" + std::to_string(f)));
        }
        info.dtype_per_band.emplace_back(*name);
    }

    // Nodata values in the image description take precedence, since they can differ from band to
    // band. When they are found, the GDAL tag is not even read, so a malformed one there goes
    // unreported.
    bool per_band_nodata = false;
    auto description = ascii_tag(decoder, formats::tiff::tag::kImageDescription);
    if (!description) return gis::fail(std::move(description).error());
    if (*description) {
        auto list = tiff_metadata::parse_quarvex_nodata(**description, band_count);
        if (!list) return gis::fail(std::move(list).error());
        if (*list) {
            info.nodata_per_band = std::move(**list);
            per_band_nodata = true;
        }
    }
    if (!per_band_nodata) {
        auto text = ascii_tag(decoder, kGdalNodata);
        if (!text) return gis::fail(std::move(text).error());
        if (*text) {
            auto nodata = tiff_metadata::parse_nodata_string(**text);
            if (!nodata) return gis::fail(std::move(nodata).error());
            // The GDAL tag is parsed to a single result, which is repeated for each band.
            info.nodata_per_band.assign(band_count, *nodata);
        }
    }

    {
        // Read directly and not through ascii_tag, so that a value that is not text gets the
        // invalid_height_system message with the tag number.
        auto value = decoder.tag_value(kHeightSystem);
        if (!value) return gis::fail(info_decoder_error(value.error()));
        if (*value) {
            auto text = (*value)->ascii();
            if (!text) {
                return gis::fail(GisError::invalid_raster(
                    "invalid_height_system: persisted height-system tag " + std::to_string(kHeightSystem) +
                    " is not a readable ASCII value: " + text.error().text()));
            }
            // NULs go first: in "chart_datum" followed by a blank and a NUL, the blank is only at
            // the end once the NUL is gone. The trimmed view points into the text above, so the
            // record takes a copy of it.
            const std::string_view trimmed = foundation::util::trim_white_space(info_trim_nuls(*text));
            if (!gis::is_valid_height_system(trimmed)) {
                return gis::fail(GisError::invalid_raster(
                    "invalid_height_system: persisted height-system tag value " + foundation::util::debug_quote(trimmed) +
                    " is not a recognized vertical datum; expected one of unspecified, ellipsoidal, "
                    "orthometric_egm96, chart_datum"));
            }
            info.height_system = std::string(trimmed);
        }
    }

    const formats::tiff::ChunkLayout& layout = decoder.chunk_layout();
    // The decoder has one chunk layout, so each band gets the same block size.
    info.block_size = std::vector<gis::BlockSize>(band_count, gis::BlockSize{layout.chunk_width, layout.chunk_height});
    info.tiling = layout.tiled ? "tiled" : "striped";

    {
        auto value = decoder.tag_value(formats::tiff::tag::kCompression);
        std::optional<std::uint16_t> code;
        // Compression is only reported here, so a failed read, an absent tag or an unusable value
        // leaves the code empty and leads to a warning, where the tags above would return an
        // error.
        if (value && *value) {
            auto number = (*value)->u16();
            if (number) code = *number;
        }
        if (code) {
            info.compression = compression_name(*code);
        } else {
            info.warnings.emplace_back("metadata_unavailable", "TIFF compression metadata is unavailable",
                                       "compression");
        }
    }

    auto transform = tiff_metadata::read_transform(decoder);
    if (!transform) return gis::fail(std::move(transform).error());
    if (*transform) {
        const gis::AffineTransform& t = **transform;
        // Rotation or shear is accepted: the warning is added, and transform, bounds and
        // resolution are still filled in.
        if (t.rotated_or_sheared()) {
            info.warnings.emplace_back("rotated_or_sheared_transform", "transform contains rotation or shear terms",
                                       "transform");
        }
        info.transform = t.coefficients();
        info.bounds = t.bounds(info.width, info.height);
        info.resolution = t.resolution();
    } else {
        // An absent transform is a warning, while tags that read_transform refuses have already
        // ended the call.
        info.warnings.emplace_back("missing_transform", "raster has no GeoTIFF transform metadata", "transform");
    }

    auto crs = tiff_metadata::read_crs(decoder);
    if (!crs) return gis::fail(std::move(crs).error());
    if (*crs) {
        info.crs_wkt = (*crs)->wkt;
        info.crs_authority = (*crs)->authority;
    }
    // WKT alone is enough to avoid a warning. An authority without WKT gets one about the missing
    // text, and a CRS with neither gets missing_crs.
    if (!info.crs_wkt && info.crs_authority) {
        info.warnings.emplace_back("metadata_unavailable",
                                   "CRS authority was read, but this TIFF-only backend could not extract full CRS WKT",
                                   "crs_wkt");
    } else if (!info.crs_wkt && !info.crs_authority) {
        info.warnings.emplace_back("missing_crs", "raster has no CRS metadata", "crs_wkt");
    }
    // Compared only now that the nodata list is settled, whichever tag it came from. Differing
    // values are kept as read.
    if (nodata_values_differ(info.nodata_per_band)) {
        info.warnings.emplace_back("per_band_nodata_mismatch", "bands advertise different nodata values",
                                   "nodata_per_band");
    }
    // Either form of CRS will do, but it has to come with a transform: EPSG 4326 without a
    // transform, or a transform without a CRS, leaves the flag false and adds this warning to the
    // more specific ones above.
    info.is_georeferenced = (info.crs_wkt || info.crs_authority) && info.transform;
    if (!info.is_georeferenced) info.warnings.emplace_back("not_georeferenced", "raster is not fully georeferenced");
    return info;
}

}  // namespace qv::geo::tiff_metadata
