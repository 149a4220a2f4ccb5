/*
 * Checks that a raster fits one classic TIFF strip, then pads, writes the interleaved samples,
 * fills the directory and finishes the file. The check is arithmetic on sizes and the encoder's
 * position, so a refusal comes before the encoder is asked to write. The strip offset it judges is
 * the one the padding step then produces. A later error ends the call with the file unfinished,
 * which leaves its removal to the caller.
 */
#include "geo/raster_write/manual_writer.hpp"

#include <limits>
#include <vector>

#include "geo/raster_write/encoder_status.hpp"
#include "geo/raster_write/geotiff_tags.hpp"
#include "geo/raster_write/image_form.hpp"
#include "geo/raster_write/interleave.hpp"

namespace qv::geo::raster_write {

namespace {

// Classic TIFF keeps offsets and byte counts in 32 bits, so this is the first value that no longer
// fits.
constexpr std::uint64_t kClassicLimit = std::uint64_t{1} << 32;
constexpr std::uint16_t kPlanarChunky = 1;
constexpr std::uint16_t kUnspecifiedExtra = 0;

// A view, not a copy: it is valid only while the vector lives and keeps its size. The bytes stay
// in the machine's own order.
template <class T>
std::span<const std::uint8_t> sample_bytes(const std::vector<T>& samples) {
    return {reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * sizeof(T)};
}

}  // namespace

gis::GisResult<void> check_manual_layout(gis::DType dtype, std::size_t bands, std::size_t height, std::size_t width,
                                         Compression compression, std::uint64_t entry_offset) {
    if (compression != Compression::None) {
        return gis::fail(gis::GisError::invalid_argument(
            "non-standard band counts only support uncompressed output in G-002a1"));
    }
    // Rounds up to a multiple of 4 just as the writer's pad_to(4) does: 8 stays 8, 9 becomes 12,
    // and 2^32 - 3 becomes 2^32 and is refused.
    if ((entry_offset + 3) / 4 * 4 >= kClassicLimit) {
        return gis::fail(gis::GisError::write_failed("TIFF strip offset exceeds classic TIFF range"));
    }
    // bands × height × width fits size_t (RasterArray checked it); the
    // products are compared by division so nothing overflows here either.
    const std::uint64_t size = gis::dtype_size(dtype);
    // The largest sample count whose bytes stay below 2^32: 4294967295 for one-byte samples,
    // 536870911 for doubles.
    const std::uint64_t max_samples = (kClassicLimit - 1) / size;
    // The zero tests keep the divisions defined, and the first comparison bounds the product used
    // in the second. Two bands of 30000 x 30000 doubles pass the first (2 against 17895) and fail
    // the second (60000 against 17895).
    const bool too_many = height != 0 && width != 0 &&
                          (bands > max_samples / height || bands * height > max_samples / width);
    if (too_many) return gis::fail(gis::GisError::write_failed("TIFF strip byte count exceeds classic TIFF range"));
    // The writer narrows the count to 16 bits, where 65536 would turn into 0.
    if (bands > 0xFFFF) return gis::fail(gis::GisError::invalid_shape("band count exceeds u16 range"));
    return {};
}

template <class T>
gis::GisResult<void> write_manual_if_uncompressed(formats::tiff::TiffEncoder& encoder, const gis::RasterArray& array,
                                                  const WriteRasterOptions& options, std::span<const T> samples) {
    QV_TRY(check_manual_layout(array.dtype(), array.bands(), array.height(), array.width(), options.compression,
                               encoder.position()));
    // This copy is as large as the raster itself and lives until the call returns, so memory must
    // hold both.
    const std::vector<T> interleaved = interleave_bhw(samples, array);
    QV_TRY(from_encoder(encoder.pad_to(4)));
    QV_TRY(from_encoder(encoder.append_strip(formats::tiff::StripCompression::None, sample_bytes(interleaved))));

    const auto bands = static_cast<std::uint16_t>(array.bands());
    const auto width = static_cast<std::uint32_t>(array.width());
    const auto height = static_cast<std::uint32_t>(array.height());
    // TIFF wants one entry per sample here, not one per image: three Int16 bands give 16, 16, 16
    // and, for the formats, 2, 2, 2.
    const std::vector<std::uint16_t> bits(bands, bits_per_sample(array.dtype()));
    const std::vector<std::uint16_t> formats(bands, sample_format(array.dtype()));
    // Requires at least one band, since the subtraction is unsigned. Five bands give four entries,
    // a single band none, and then the tag is left out below.
    const std::vector<std::uint16_t> extra(bands - 1u, kUnspecifiedExtra);
    const std::uint16_t compression = 1, photometric = kBlackIsZero, planar = kPlanarChunky;
    formats::tiff::DirectoryBuilder& directory = encoder.directory();
    QV_TRY(from_encoder(directory.add_longs(formats::tiff::tag::kImageWidth, std::span(&width, 1))));
    QV_TRY(from_encoder(directory.add_longs(formats::tiff::tag::kImageLength, std::span(&height, 1))));
    QV_TRY(from_encoder(directory.add_shorts(formats::tiff::tag::kBitsPerSample, bits)));
    QV_TRY(from_encoder(directory.add_shorts(formats::tiff::tag::kCompression, std::span(&compression, 1))));
    QV_TRY(from_encoder(directory.add_shorts(formats::tiff::tag::kPhotometric, std::span(&photometric, 1))));
    QV_TRY(from_encoder(directory.add_shorts(formats::tiff::tag::kSamplesPerPixel, std::span(&bands, 1))));
    // Rows per strip equal to the image height is what declares the single strip.
    QV_TRY(from_encoder(directory.add_longs(formats::tiff::tag::kRowsPerStrip, std::span(&height, 1))));
    QV_TRY(from_encoder(directory.add_shorts(formats::tiff::tag::kPlanarConfiguration, std::span(&planar, 1))));
    if (!extra.empty()) QV_TRY(from_encoder(directory.add_shorts(formats::tiff::tag::kExtraSamples, extra)));
    QV_TRY(from_encoder(directory.add_shorts(formats::tiff::tag::kSampleFormat, formats)));
    QV_TRY(write_geotiff_tags(directory, options));
    return from_encoder(encoder.finish());
}

#define QV_MANUAL_WRITER(T)                                                                                 \
    template gis::GisResult<void> write_manual_if_uncompressed<T>(formats::tiff::TiffEncoder&, const gis::RasterArray&, \
                                                                  const WriteRasterOptions&, std::span<const T>);
// The template's body is in this source file, so callers elsewhere can link only to the sample
// types listed here; a new type needs its own line.
QV_MANUAL_WRITER(std::uint8_t)
QV_MANUAL_WRITER(std::int16_t)
QV_MANUAL_WRITER(std::uint16_t)
QV_MANUAL_WRITER(std::int32_t)
QV_MANUAL_WRITER(std::uint32_t)
QV_MANUAL_WRITER(float)
QV_MANUAL_WRITER(double)
#undef QV_MANUAL_WRITER

}  // namespace qv::geo::raster_write
