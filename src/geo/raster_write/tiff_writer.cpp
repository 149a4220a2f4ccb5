/*
 * Writes a raster array as a GeoTIFF through a chain of steps: check the layout, create the file,
 * turn the runtime compression into a template argument, then visit the samples by their type.
 * Where image_form finds a form, the baseline and geographic tags go into the directory, the
 * strips are appended in row order and the encoder is finished. Arrays without a form go to the
 * manual writer instead. The first error stops the chain and is handed up to the caller. The only
 * state shared between writes is the batch budget, an atomic that compressed writes read.
 */
#include "geo/raster_write/tiff_writer.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "formats/files/output_file.hpp"
#include "foundation/core/interruption.hpp"
#include "formats/tiff/strip_compression.hpp"
#include "formats/tiff/tiff_decoder.hpp"
#include "geo/raster_write/encoder_status.hpp"
#include "geo/raster_write/geotiff_tags.hpp"
#include "geo/raster_write/image_form.hpp"
#include "geo/raster_write/interleave.hpp"
#include "geo/raster_write/manual_writer.hpp"

namespace qv::geo::raster_write {

namespace {

// Handed to check_manual_layout as the bytes that come before the samples, so its size test counts
// the header too.
constexpr std::uint64_t kHeaderBytes = 8;
constexpr std::uint64_t kStripTargetBytes = 1000000;
constexpr std::uint16_t kNoResolutionUnit = 1;
constexpr std::uint16_t kUnspecifiedExtraSample = 0;

// Records shape, sample layout and strip height. The strips must be cut with the same rows and the
// same compression as given here, or a reader will split the data in the wrong places.
gis::GisResult<void> baseline_tags(formats::tiff::DirectoryBuilder& directory, const gis::RasterArray& array,
                                   const ImageForm& form, std::uint16_t compression, std::uint32_t rows) {
    // The casts rely on check_tiff_layout having refused a width or height above 32 bits; a caller
    // that starts at write_tiff_to must have run it first.
    const auto width = static_cast<std::uint32_t>(array.width());
    const auto height = static_cast<std::uint32_t>(array.height());
    // These tags hold one entry per sample, not one per image: three samples of 8 bits give the
    // list 8, 8, 8.
    const std::vector<std::uint16_t> bits(form.samples_per_pixel, bits_per_sample(array.dtype()));
    const std::vector<std::uint16_t> formats(form.samples_per_pixel, sample_format(array.dtype()));
    // One entry for each sample beyond the colours: four samples with three colours give one
    // entry, and grey or plain RGB gives an empty list, for which no tag is written. The
    // subtraction needs colour_samples to be no larger than samples_per_pixel.
    const std::vector<std::uint16_t> extra(form.samples_per_pixel - form.colour_samples, kUnspecifiedExtraSample);
    QV_TRY(from_encoder(directory.add_longs(formats::tiff::tag::kImageWidth, std::span(&width, 1))));
    QV_TRY(from_encoder(directory.add_longs(formats::tiff::tag::kImageLength, std::span(&height, 1))));
    QV_TRY(from_encoder(directory.add_shorts(formats::tiff::tag::kBitsPerSample, bits)));
    QV_TRY(from_encoder(directory.add_shorts(formats::tiff::tag::kCompression, std::span(&compression, 1))));
    QV_TRY(from_encoder(directory.add_shorts(formats::tiff::tag::kPhotometric, std::span(&form.photometric, 1))));
    QV_TRY(from_encoder(directory.add_shorts(formats::tiff::tag::kSamplesPerPixel, std::span(&form.samples_per_pixel, 1))));
    QV_TRY(from_encoder(directory.add_longs(formats::tiff::tag::kRowsPerStrip, std::span(&rows, 1))));
    // A ratio of 1 to 1 with no unit states square pixels without claiming a physical size; ground
    // size belongs to the geographic tags.
    QV_TRY(from_encoder(directory.add_rational(formats::tiff::tag::kXResolution, 1, 1)));
    QV_TRY(from_encoder(directory.add_rational(formats::tiff::tag::kYResolution, 1, 1)));
    QV_TRY(from_encoder(directory.add_shorts(formats::tiff::tag::kResolutionUnit, std::span(&kNoResolutionUnit, 1))));
    // The fourth sample of RGB is no colour: said so, or readers take it
    // for alpha or guess.
    if (!extra.empty()) QV_TRY(from_encoder(directory.add_shorts(formats::tiff::tag::kExtraSamples, extra)));
    return from_encoder(directory.add_shorts(formats::tiff::tag::kSampleFormat, formats));
}

// Strips compressed together before they are written, in input bytes: the
// compressed strips of one batch are held until written, so this bounds the
// memory a large image takes beyond its own samples. Large, since the
// threads wait for the batch's slowest strip before the next begins.
// A batch holds at least one strip a thread, so strips larger than the
// budget cost one strip a thread at a time.
constexpr std::uint64_t kBatchBytes = 128ull << 20;
// Loaded once per compressed write, before its first batch, so a change affects later writes and
// not the batches of one under way.
constinit std::atomic<std::uint64_t> batch_bytes{kBatchBytes};  // tests set less

// Asked between strips (or batches of them): a stop fails the write, and
// the caller's working file goes with the strips written so far.
gis::GisResult<void> stop_if_interrupted(std::uint64_t rows_written, std::uint64_t height) {
    if (!interrupt_requested()) return {};
    return gis::fail(gis::GisError::write_failed(
        interrupted_error("the TIFF write after " + std::to_string(rows_written) + " of " + std::to_string(height) +
                          " rows")
            .message()));
}

// Fills the directory, then appends the strips, then finishes. own_samples must be the array's own
// buffer, since its length has to agree with the array's width, height and bands.
template <formats::tiff::StripCompression C, class T>
gis::GisResult<void> write_strips(formats::tiff::TiffEncoder& encoder, const gis::RasterArray& array,
                                  const WriteRasterOptions& options, const ImageForm& form,
                                  const std::vector<T>& own_samples, unsigned threads) {
    // One band is written from the array's own buffer, more are interleaved
    // into one copy.
    std::vector<T> interleaved;
    // This view points at own_samples or at interleaved, and the strips are views into it in turn.
    // The vector is therefore declared at function scope, to live until the last strip is written.
    std::span<const T> samples(own_samples);
    if (form.samples_per_pixel > 1) {
        interleaved = interleave_bhw(samples, array);
        samples = interleaved;
    }
    // Widened to 64 bits before the multiplication, so a wide image with several samples does not
    // wrap.
    const std::uint64_t row_samples = std::uint64_t{array.width()} * form.samples_per_pixel;
    // A row of 4000 pixels with three 8-bit samples takes 12000 bytes, which gives 84 rows a
    // strip. For a small image the count may exceed the height; strip_bytes then cuts the single
    // strip to the rows there are.
    const std::uint64_t rows = rows_per_strip(C, row_samples * sizeof(T));
    QV_TRY(baseline_tags(encoder.directory(), array, form, formats::tiff::compression_tag_value(C),
                         static_cast<std::uint32_t>(rows)));
    QV_TRY(write_geotiff_tags(encoder.directory(), options));

    const std::uint64_t height = array.height();
    const auto strip_bytes = [&](std::uint64_t first) {
        // The last strip holds only what is left: with 200 rows and 84 a strip, the strips start
        // at 0, 84 and 168, and the last has 32 rows.
        const std::uint64_t count = std::min(height, first + rows) - first;
        const std::span<const T> strip = samples.subspan(first * row_samples, count * row_samples);
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(strip.data()), strip.size_bytes());
    };
    if constexpr (C == formats::tiff::StripCompression::None) {
        // Without compression there is no work to share among threads, so each strip goes straight
        // from the samples to the encoder and no batch is held.
        for (std::uint64_t first = 0; first < height; first += rows) {
            QV_TRY(stop_if_interrupted(first, height));
            QV_TRY(from_encoder(encoder.append_strip(C, strip_bytes(first))));
        }
    } else {
        // Each strip is its own compressed stream: a batch is compressed on
        // the threads, then written in strip order, so the file is the same
        // bytes whatever the thread count.
        const std::uint64_t strip_input = std::max<std::uint64_t>(1, rows * row_samples * sizeof(T));
        // The budget divided by the strip size, rounded up, but at least one strip for each
        // thread, with a thread count of 0 taken as 1. Strips of 1008000 bytes under the default
        // budget give 134 to a batch. The lower bound also keeps a batch from being empty, which
        // would stop the loop below from advancing.
        const std::uint64_t per_batch =
            std::max<std::uint64_t>(std::max(threads, 1u), (batch_bytes.load() + strip_input - 1) / strip_input);
        std::vector<std::span<const std::uint8_t>> batch;
        // No step in the header: the inner loop moves first on while it fills the batch.
        for (std::uint64_t first = 0; first < height;) {
            QV_TRY(stop_if_interrupted(first, height));
            // The inner loop moves first past the batch, but a stop after compression must report
            // the rows already written, and none of this batch's are until the append loop runs.
            const std::uint64_t batch_first = first;
            batch.clear();
            for (; first < height && batch.size() < per_batch; first += rows) batch.push_back(strip_bytes(first));
            auto stored = from_encoder(formats::tiff::compress_strips(C, batch, threads));
            // A stop inside the batch is reported as the write's.
            QV_TRY(stop_if_interrupted(batch_first, height));
            QV_TRY(stored);
            // The stored strips come back in the order of the batch, and appending them in that
            // order keeps strip n of the file at row n times rows.
            for (const auto& strip : *stored) QV_TRY(from_encoder(encoder.append_stored_strip(strip)));
        }
    }
    // Reached only when each strip has been appended; an error or a stop returns earlier and
    // leaves the file unfinished for the caller to deal with.
    return from_encoder(encoder.finish());
}

}  // namespace

// Passing nullopt puts the default budget back.
void set_strip_batch_bytes_for_test(std::optional<std::uint64_t> bytes) {
    batch_bytes.store(bytes.value_or(kBatchBytes));
}

// row_bytes is the divisor and must not be zero. Rounding up makes the result at least 1, which
// the strip loops need in order to advance: rows of 300 bytes give 3334, and a row of 2000000
// bytes gives 1.
std::uint64_t rows_per_strip(formats::tiff::StripCompression compression, std::uint64_t row_bytes) noexcept {
    if (compression == formats::tiff::StripCompression::PackBits) return 1;
    return (row_bytes + kStripTargetBytes - 1) / row_bytes;
}

template <formats::tiff::StripCompression C>
gis::GisResult<void> write_tiff_with_compression(formats::tiff::TiffEncoder& encoder, const gis::RasterArray& array,
                                                 const WriteRasterOptions& options, unsigned threads) {
    // The same test as in check_tiff_layout, so an array takes the branch here whose limits were
    // checked there.
    const std::optional<ImageForm> form = image_form(array.dtype(), array.bands());
    // The visit fixes the sample type T from the variant's current alternative, so strip sizes
    // follow the stored samples.
    return std::visit(
        [&](const auto& samples) -> gis::GisResult<void> {
            using T = typename std::decay_t<decltype(samples)>::value_type;
            if (!form) return write_manual_if_uncompressed<T>(encoder, array, options, samples);
            return write_strips<C>(encoder, array, options, *form, samples, threads);
        },
        array.data().samples());
}

// The template's body is in this source file, so callers elsewhere can link only to the instances
// named here. A new compression needs an instance here and a case in write_tiff_to.
template gis::GisResult<void> write_tiff_with_compression<formats::tiff::StripCompression::None>(
    formats::tiff::TiffEncoder&, const gis::RasterArray&, const WriteRasterOptions&, unsigned);
template gis::GisResult<void> write_tiff_with_compression<formats::tiff::StripCompression::Lzw>(
    formats::tiff::TiffEncoder&, const gis::RasterArray&, const WriteRasterOptions&, unsigned);
template gis::GisResult<void> write_tiff_with_compression<formats::tiff::StripCompression::Deflate>(
    formats::tiff::TiffEncoder&, const gis::RasterArray&, const WriteRasterOptions&, unsigned);
template gis::GisResult<void> write_tiff_with_compression<formats::tiff::StripCompression::PackBits>(
    formats::tiff::TiffEncoder&, const gis::RasterArray&, const WriteRasterOptions&, unsigned);

gis::GisResult<void> check_tiff_layout(const gis::RasterArray& array, const WriteRasterOptions& options) {
    if (!image_form(array.dtype(), array.bands())) {
        return check_manual_layout(array.dtype(), array.bands(), array.height(), array.width(), options.compression,
                                   kHeaderBytes);
    }
    // Width and height are stored as 32-bit tag values.
    if (array.width() > std::numeric_limits<std::uint32_t>::max() ||
        array.height() > std::numeric_limits<std::uint32_t>::max()) {
        return gis::fail(gis::GisError::write_failed(std::string(formats::tiff::kSizeLimitsExceeded)));
    }
    return {};
}

gis::GisResult<void> write_tiff_to(formats::files::OutputFile& file, const gis::RasterArray& array,
                                   const WriteRasterOptions& options, unsigned threads) {
    auto encoder = from_encoder(formats::tiff::TiffEncoder::begin(file));
    QV_TRY(encoder);
    switch (options.compression) {
        case formats::tiff::StripCompression::None:
            return write_tiff_with_compression<formats::tiff::StripCompression::None>(*encoder, array, options, threads);
        case formats::tiff::StripCompression::Lzw:
            return write_tiff_with_compression<formats::tiff::StripCompression::Lzw>(*encoder, array, options, threads);
        case formats::tiff::StripCompression::Deflate:
            return write_tiff_with_compression<formats::tiff::StripCompression::Deflate>(*encoder, array, options, threads);
        case formats::tiff::StripCompression::PackBits:
            return write_tiff_with_compression<formats::tiff::StripCompression::PackBits>(*encoder, array, options, threads);
    }
    return {};
}

gis::GisResult<void> write_tiff(const std::filesystem::path& path, const gis::RasterArray& array,
                                const WriteRasterOptions& options, unsigned threads) {
    const std::string name = path.string();
    // System calls take a path up to its first NUL, so such a name would reach a different file
    // from the one asked for.
    if (name.find('\0') != std::string::npos) {
        return gis::fail(gis::GisError::write_failed("file name contained an unexpected NUL byte"));
    }
    // Layouts that cannot be written are refused before the file exists.
    QV_TRY(check_tiff_layout(array, options));
    auto file = from_encoder(formats::files::OutputFile::create(name));
    QV_TRY(file);
    // Kept in a variable instead of being returned at once, so the file is closed after a failed
    // write as well.
    gis::GisResult<void> result = write_tiff_to(*file, array, options, threads);
    (void)file->close();
    return result;
}

}  // namespace qv::geo::raster_write
