// The decoder against files GDAL wrote (an independent writer) from one
// uncompressed source: LZW, deflate, PackBits and JPEG, strips and tiles,
// both predictors, band interleaving, big-endian and BigTIFF. Lossless files
// must decode to the source's samples; a JPEG file to what GDAL itself
// decodes from it (written back uncompressed), and so must a big-endian file
// with the floating-point predictor: GDAL 3.6 writes its byte planes least
// significant first but reads them most significant first, as the format
// has them, so its reading (and this one) differs from the source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "formats/tiff/byte_source.hpp"
#include "formats/tiff/tiff_decoder.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/tiff_builder.hpp"
#include "tiff_samples.hpp"

namespace qv::formats::tiff {
namespace {

namespace tags = testing::tiff_tags;
// Neither side is a multiple of a block size used below, so edge blocks are partial: 16 x 16 tiles
// leave 5 columns and 7 rows over, strips of 5 rows leave 3.
constexpr std::uint32_t kW = 37, kH = 23;

enum class Source { Uint8Rgb, Uint8Gray, Uint16ThreeBands, Float32TwoBands };

// Bits per sample, the TIFF SampleFormat code (1 unsigned integer, 3 IEEE floating point) and the
// number of bands.
struct SourceShape {
    std::uint16_t bits;
    std::uint16_t format;
    std::uint16_t bands;
};

SourceShape shape_of(Source s) {
    switch (s) {
        case Source::Uint8Rgb: return {8, 1, 3};
        case Source::Uint8Gray: return {8, 1, 1};
        case Source::Uint16ThreeBands: return {16, 1, 3};
        // Stands for Float32TwoBands; a new enumerator without its own case would also get this
        // shape.
        default: return {32, 3, 2};
    }
}

// Smooth gradients (JPEG keeps them close) with every byte of a sample in use.
std::vector<std::uint8_t> source_pixels(Source s) {
    const SourceShape shape = shape_of(s);
    std::vector<std::uint8_t> out;
    for (std::uint32_t y = 0; y < kH; ++y) {
        for (std::uint32_t x = 0; x < kW; ++x) {
            for (std::uint32_t b = 0; b < shape.bands; ++b) {
                if (shape.bits == 8) {
                    out.push_back(static_cast<std::uint8_t>(40 * b + 3 * x + 4 * y));
                } else if (shape.bits == 16) {
                    // The largest value, at band 2, x 36, y 22, is 2000 + 20042 + 468 + 300 =
                    // 22810, so the cast to 16 bits loses nothing.
                    const auto v = static_cast<std::uint16_t>(1000 * b + 911 * y + 13 * x + 300);
                    // Low byte first, to match the little-endian file that source_file declares.
                    out.push_back(static_cast<std::uint8_t>(v));
                    out.push_back(static_cast<std::uint8_t>(v >> 8));
                } else {
                    // Sums of multiples of 0.25 between -33 and 10 are exact in a float, so no
                    // rounding enters the comparison, and both signs occur.
                    const float v = static_cast<float>(b) + 0.25f * static_cast<float>(x) - 1.5f * static_cast<float>(y);
                    const auto bits = std::bit_cast<std::uint32_t>(v);
                    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
                }
            }
        }
    }
    return out;
}

// Writes the pixels as one uncompressed strip of kH rows, pixel-interleaved, directly behind the
// directory.
std::vector<std::uint8_t> source_file(Source s) {
    const SourceShape shape = shape_of(s);
    const std::vector<std::uint8_t> pixels = source_pixels(s);
    std::uint32_t offset = 0;
    // Captures offset by reference, so the second call writes the value set after the first. Only
    // the number in the StripOffsets field changes between the calls, not its size, which keeps
    // the measured directory length valid.
    const auto build = [&] {
        testing::TiffBuilder b(false, false);
        b.ifd()
            .longs(tags::kWidth, {kW})
            .longs(tags::kHeight, {kH})
            .shorts(tags::kBits, std::vector<std::uint16_t>(shape.bands, shape.bits))
            .shorts(tags::kCompression, {1})
            .shorts(tags::kPhotometric, {static_cast<std::uint16_t>(s == Source::Uint8Rgb ? 2 : 1)})
            .longs(tags::kStripOffsets, {offset})
            .shorts(tags::kSamplesPerPixel, {shape.bands})
            .longs(tags::kRowsPerStrip, {kH})
            .longs(tags::kStripByteCounts, {static_cast<std::uint32_t>(pixels.size())})
            .shorts(tags::kSampleFormat, std::vector<std::uint16_t>(shape.bands, shape.format));
        return b.build();
    };
    offset = static_cast<std::uint32_t>(build().size());
    std::vector<std::uint8_t> file = build();
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

class GdalDecodeTest : public qv::testing::TempDirTest {
protected:
    GdalDecodeTest() : TempDirTest("tiff-gdal") {}

    // Runs the gdal_translate found on the PATH; without one the test fails rather than being
    // skipped. The options go in unquoted so that the shell splits them into arguments, and the
    // paths are unquoted as well, so they must hold no spaces or shell characters. Output is
    // discarded, which leaves the exit status as the only sign of failure.
    bool translate(const std::string& from, const std::string& to, const std::string& options) {
        const std::string command = "gdal_translate -q " + options + " " + path(from) + " " + path(to) + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    // Reports a failure with EXPECT and returns empty planes, because the ASSERT macros need a
    // function returning void. The caller's shape checks then end the test.
    testing::BandPlanes decode(const std::string& name) {
        auto file = formats::files::RegularFile::open(path(name));
        EXPECT_TRUE(file) << name;
        if (!file) return {};
        FileByteSource source(std::move(file).value());
        auto decoder = TiffDecoder::open(source);
        EXPECT_TRUE(decoder) << decoder.error().text();
        if (!decoder) return {};
        auto image = testing::decode_image(*decoder);
        EXPECT_TRUE(image) << name << ": " << image.error().text();
        return image ? *image : testing::BandPlanes{};
    }
};

TEST_F(GdalDecodeTest, GdalWrittenFilesDecodeToTheirSamples) {
    struct Case {
        const char* name;
        Source source;
        const char* options;
        bool as_gdal_reads;  // rather than the source
    };
    const Case cases[] = {
        {"lzw strips", Source::Uint16ThreeBands, "-co COMPRESS=LZW -co BLOCKYSIZE=5", false},
        {"deflate tiles predictor 2", Source::Uint16ThreeBands,
         "-co COMPRESS=DEFLATE -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 -co PREDICTOR=2", false},
        {"lzw float predictor 3 tiles", Source::Float32TwoBands,
         "-co COMPRESS=LZW -co PREDICTOR=3 -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16", false},
        {"packbits band planes", Source::Uint16ThreeBands, "-co COMPRESS=PACKBITS -co INTERLEAVE=BAND -co BLOCKYSIZE=7",
         false},
        {"big-endian BigTIFF deflate predictor 2", Source::Uint16ThreeBands,
         "-co ENDIANNESS=BIG -co BIGTIFF=YES -co COMPRESS=DEFLATE -co PREDICTOR=2 -co BLOCKYSIZE=4", false},
        {"big-endian float predictor 3", Source::Float32TwoBands,
         "-co ENDIANNESS=BIG -co COMPRESS=DEFLATE -co PREDICTOR=3", true},
        {"jpeg rgb tiles", Source::Uint8Rgb, "-co COMPRESS=JPEG -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16", true},
        {"jpeg ycbcr strips", Source::Uint8Rgb, "-co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR -co BLOCKYSIZE=16", true},
        {"jpeg gray strips", Source::Uint8Gray, "-co COMPRESS=JPEG -co BLOCKYSIZE=8", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file names serve each case in turn: source.tif is rewritten here, and the
        // translations below replace the output of the case before.
        qv::testing::write_file(path("source.tif"), source_file(c.source));
        ASSERT_TRUE(translate("source.tif", "written.tif", c.options)) << "gdal_translate failed: " << c.options;
        const testing::BandPlanes written = decode("written.tif");
        // GDAL's own decoding, written back without compression.
        std::string expected_file = "source.tif";
        if (c.as_gdal_reads) {
            // Starts from written.tif, not source.tif, so that what JPEG lost, or GDAL's own
            // reading of the float predictor, is part of the expected samples.
            ASSERT_TRUE(translate("written.tif", "decoded.tif", "-co COMPRESS=NONE -co PHOTOMETRIC=MINISBLACK"));
            expected_file = "decoded.tif";
        }
        // The expected side passes through the same decoder, but from a file without compression
        // or predictor. Both sides thus come back in one sample layout, whatever byte order the
        // written file has.
        const testing::BandPlanes expected = decode(expected_file);
        // Shape comes before samples: the band count must hold before the loop indexes by it, and
        // equal sample sizes make the byte comparison meaningful.
        ASSERT_EQ(written.width, kW);
        ASSERT_EQ(written.height, kH);
        ASSERT_EQ(written.bands.size(), shape_of(c.source).bands);
        ASSERT_EQ(written.bytes_per_sample, expected.bytes_per_sample);
        // EXPECT rather than ASSERT, so one run names each band that differs.
        for (std::size_t band = 0; band < written.bands.size(); ++band) {
            EXPECT_EQ(written.bands[band], expected.bands[band]) << "band " << band;
        }
    }
}

}  // namespace
}  // namespace qv::formats::tiff
