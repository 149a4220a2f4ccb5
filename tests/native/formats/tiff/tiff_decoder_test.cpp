/*
 * Builds small TIFF files in memory, opens them with TiffDecoder and compares the samples or the
 * exact error text. For the two-band image, strips lays out the samples, two_band_fields describes
 * them, with_strips joins both into a file, and expect_two_bands decodes it and checks each sample
 * against the formula in sample. Other tests call the predictor and PackBits functions directly,
 * or hand the decoder damaged directories. The last one repeats a decode through a file on disk.
 */
#include "formats/tiff/tiff_decoder.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cstring>
#include <functional>

#include "formats/tiff/chunk_decompression.hpp"
#include "formats/tiff/predictor.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/tiff_builder.hpp"
#include "tiff_samples.hpp"

namespace qv::formats::tiff {
namespace {

using testing::TiffBuilder;
namespace tags = testing::tiff_tags;

// A 5 x 3 image of two 16-bit bands: band b, pixel (x, y) holds
// 1000 b + 100 y + x + 0x100 (so both bytes of a sample vary).
constexpr std::uint32_t kImageWidth = 5, kImageHeight = 3;
// For example, band 1 at (0, 0) is 1000 + 256 = 1256, or 0x04E8. The largest value is 1460, so the
// cast never cuts anything off.
std::uint16_t sample(std::uint32_t band, std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint16_t>(1000 * band + 100 * y + x + 0x100);
}

// 0x04E8 is stored as 04 E8 in big-endian order and as E8 04 otherwise; the casts keep the low
// byte of each operand.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v, bool big_endian) {
    out.push_back(static_cast<std::uint8_t>(big_endian ? v >> 8 : v));
    out.push_back(static_cast<std::uint8_t>(big_endian ? v : v >> 8));
}

// The stored strips of `rows` rows each, interleaved or one plane per band.
std::vector<std::vector<std::uint8_t>> strips(bool big_endian, std::uint32_t rows, bool planar) {
    std::vector<std::vector<std::uint8_t>> out;
    // For planes, the strips of band 0 come first, then those of band 1, the order TIFF sets for
    // separate planes.
    for (std::uint32_t band = 0; band < (planar ? 2u : 1u); ++band) {
        // rows must not be 0, or top would never advance. With 2 rows per strip the 3-row image
        // gives strips of 2 and 1 rows: 40 and 20 bytes interleaved, 20 and 10 per plane.
        for (std::uint32_t top = 0; top < kImageHeight; top += rows) {
            std::vector<std::uint8_t> strip;
            for (std::uint32_t y = top; y < std::min(kImageHeight, top + rows); ++y) {
                for (std::uint32_t x = 0; x < kImageWidth; ++x) {
                    if (planar) {
                        put16(strip, sample(band, x, y), big_endian);
                    } else {
                        put16(strip, sample(0, x, y), big_endian);
                        put16(strip, sample(1, x, y), big_endian);
                    }
                }
            }
            out.push_back(strip);
        }
    }
    return out;
}

// A one-image file of the given fields whose strips follow the directory:
// built once to learn where the directory ends, then with the offsets.
std::vector<std::uint8_t> with_strips(bool big_endian, bool bigtiff, const std::vector<std::vector<std::uint8_t>>& data,
                                      const std::function<void(TiffBuilder&)>& fields) {
    // offsets starts with one zero per strip, so the first build has a directory of the same size
    // as the second.
    std::vector<std::uint32_t> counts, offsets(data.size(), 0);
    for (const auto& d : data) counts.push_back(static_cast<std::uint32_t>(d.size()));
    const auto build = [&] {
        TiffBuilder b(big_endian, bigtiff);
        b.ifd().longs(tags::kStripOffsets, offsets).longs(tags::kStripByteCounts, counts);
        // Adds to the directory begun above, so fields must neither start another one nor set the
        // strip tables again.
        fields(b);
        return b.build();
    };
    std::vector<std::uint8_t> file = build();
    std::uint32_t at = static_cast<std::uint32_t>(file.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Strips lie back to back from the end of the directory, in the order in which they are
        // appended below.
        offsets[i] = at;
        at += counts[i];
    }
    // Has to come after the loop: build reads offsets by reference, and the first result still
    // holds zeros.
    file = build();
    for (const auto& d : data) file.insert(file.end(), d.begin(), d.end());
    return file;
}

// The defaults of 1 mean no compression and no predictor. The returned function copies the
// arguments, so it stays usable after this call has returned.
std::function<void(TiffBuilder&)> two_band_fields(std::uint32_t rows, bool planar, std::uint16_t compression = 1,
                                                  std::uint16_t predictor = 1) {
    return [=](TiffBuilder& b) {
        b.longs(tags::kWidth, {kImageWidth})
            .longs(tags::kHeight, {kImageHeight})
            .shorts(tags::kBits, {16, 16})
            .shorts(tags::kCompression, {compression})
            .shorts(tags::kPhotometric, {1})
            .shorts(tags::kSamplesPerPixel, {2})
            .longs(tags::kRowsPerStrip, {rows})
            .shorts(tags::kPlanar, {static_cast<std::uint16_t>(planar ? 2 : 1)})
            .shorts(tags::kPredictor, {predictor});
    };
}

// A failed ASSERT leaves only this helper, so a caller's loop goes on to its next file.
void expect_two_bands(const std::vector<std::uint8_t>& file) {
    MemoryByteSource source(file);
    auto decoder = TiffDecoder::open(source);
    ASSERT_TRUE(decoder) << decoder.error().text();
    auto image = testing::decode_image(*decoder);
    ASSERT_TRUE(image) << image.error().text();
    ASSERT_EQ(image->bands.size(), 2u);
    for (std::uint32_t band = 0; band < 2; ++band) {
        for (std::uint32_t y = 0; y < kImageHeight; ++y) {
            for (std::uint32_t x = 0; x < kImageWidth; ++x) {
                // Decoded bands are separate planes of 2-byte samples, even from an interleaved
                // file: (3, 2) lies at (2 * 5 + 3) * 2 = 26.
                const std::size_t at = (std::size_t{y} * kImageWidth + x) * 2;
                const auto& bytes = image->bands[band];
                // The shift binds tighter than the OR. The low byte comes first here for
                // big-endian files too, so the decoder must have swapped theirs.
                EXPECT_EQ(bytes[at] | bytes[at + 1] << 8, sample(band, x, y)) << band << " " << x << " " << y;
            }
        }
    }
}

TEST(TiffDecoderTest, EveryByteOrderFlavourAndLayoutDecodesTheSameSamples) {
    for (bool big_endian : {false, true}) {
        for (bool bigtiff : {false, true}) {
            for (bool planar : {false, true}) {
                // One strip per row, an uneven split whose last strip is short, and a single strip
                // for the image.
                for (std::uint32_t rows : {1u, 2u, 3u}) {
                    SCOPED_TRACE(std::string(big_endian ? "MM" : "II") + (bigtiff ? " BigTIFF" : " classic") +
                                 (planar ? " planar" : " interleaved") + " rows " + std::to_string(rows));
                    expect_two_bands(with_strips(big_endian, bigtiff, strips(big_endian, rows, planar),
                                                 two_band_fields(rows, planar)));
                }
            }
        }
    }
}

std::vector<std::uint8_t> deflate(const std::vector<std::uint8_t>& raw) {
    // compressBound gives the worst-case size; compress then overwrites length with the real one,
    // to which the buffer is cut. Stray bytes would otherwise end up in the strip.
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> out(length);
    EXPECT_EQ(compress(out.data(), &length, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
    out.resize(length);
    return out;
}

TEST(TiffDecoderTest, HorizontalPredictorDifferencesEachBandWithItsOwnPreviousSample) {
    // Interleaved: each sample differs from the same band one pixel left.
    for (bool big_endian : {false, true}) {
        std::vector<std::vector<std::uint8_t>> stored;
        for (std::uint32_t y = 0; y < kImageHeight; ++y) {
            std::vector<std::uint8_t> row;
            for (std::uint32_t x = 0; x < kImageWidth; ++x) {
                for (std::uint32_t band = 0; band < 2; ++band) {
                    // Each row starts from 0, so its first pixel is stored whole: band 0 of row 0
                    // becomes 256, 1, 1, 1, 1. The difference is taken between 16-bit samples, not
                    // bytes, and only then written in the file's byte order.
                    const std::uint16_t left = x == 0 ? 0 : sample(band, x - 1, y);
                    put16(row, static_cast<std::uint16_t>(sample(band, x, y) - left), big_endian);
                }
            }
            stored.push_back(deflate(row));
        }
        // Compression 8 is deflate in a zlib wrapper, which is what compress writes; predictor 2
        // is horizontal differencing. One row per strip matches the rows compressed above.
        expect_two_bands(with_strips(big_endian, false, stored, two_band_fields(1, false, 8, 2)));
    }
}

TEST(TiffDecoderTest, FloatingPointPredictorRebuildsSamplesFromBytePlanes) {
    const std::vector<float> values{1.5f, -2.25f, 1e10f, 0.0f};
    // One row of four float32 samples: big-endian byte planes, then byte
    // differences along the row.
    std::vector<std::uint8_t> planes(16);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(values[i]);
        // 1.5f is 0x3FC00000, so its bytes 3F C0 00 00 go to positions 0, 4, 8 and 12, one in each
        // plane.
        for (std::size_t b = 0; b < 4; ++b) planes[b * 4 + i] = static_cast<std::uint8_t>(bits >> (8 * (3 - b)));
    }
    // Runs from the end so that planes[i - 1] is still the undifferenced byte. The differences run
    // across plane borders, as the 16 bytes count as one row.
    for (std::size_t i = 15; i > 0; --i) planes[i] = static_cast<std::uint8_t>(planes[i] - planes[i - 1]);
    // Works in place: the restored samples are read from planes below, in the machine's own byte
    // order.
    auto undone = undo_floating_point_predictor(planes, {4, 4, 1, 1});
    ASSERT_TRUE(undone) << undone.error().text();
    for (std::size_t i = 0; i < 4; ++i) {
        float v = 0;
        std::memcpy(&v, planes.data() + 4 * i, 4);
        EXPECT_EQ(v, values[i]);
    }
}

TEST(TiffDecoderTest, PackBitsRunsAndLiteralsDecodeAndAShortStreamIsRefused) {
    // -2: the next byte three times; 1: two literal bytes; -128: nothing.
    const std::vector<std::uint8_t> stream{0xFE, 7, 0x80, 0x01, 1, 2};
    auto out = decode_packbits(stream, 5);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(*out, (std::vector<std::uint8_t>{7, 7, 7, 1, 2}));
    // The limit may fall inside a run: two of the three 7s are kept and the call still succeeds.
    auto capped = decode_packbits(stream, 2);
    ASSERT_TRUE(capped);
    EXPECT_EQ(*capped, (std::vector<std::uint8_t>{7, 7}));
    // The same number is also the size required, so a stream that yields only 5 bytes is an error,
    // not a short result.
    auto short_stream = decode_packbits(stream, 6);
    ASSERT_FALSE(short_stream);
    EXPECT_EQ(short_stream.error().text(), "PackBits: stream ends after 5 of 6 expected bytes");
}

TEST(TiffDecoderTest, UnsupportedCompressionIsNamed) {
    // The strip bytes are plain samples, which does not matter: the error comes from the
    // compression code alone. It appears when a chunk is read, so such a file can still be opened.
    auto file = with_strips(false, false, strips(false, 3, false), two_band_fields(3, false, 34712));
    MemoryByteSource source(file);
    auto decoder = TiffDecoder::open(source);
    ASSERT_TRUE(decoder) << decoder.error().text();
    auto chunk = decoder->read_chunk(0);
    ASSERT_FALSE(chunk);
    EXPECT_EQ(chunk.error().kind(), TiffError::Kind::Unsupported);
    EXPECT_EQ(chunk.error().text(), "unsupported TIFF compression JPEG2000 (34712)");
}

TEST(TiffDecoderTest, HostileDirectoriesAreRefusedBeforeAnythingLargeIsAllocated) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string message;
    };
    std::vector<Case> cases;
    {
        // 2^40 entries claimed by a BigTIFF directory in a file of under 1 KB.
        TiffBuilder b(false, true);
        b.ifd().longs(tags::kWidth, {1}).longs(tags::kHeight, {1});
        // Only the claimed count changes. The directory sits at 16, right after the BigTIFF
        // header, and its count must be refused before room is made for the entries.
        b.entry_count_override(0, 1ull << 40);
        cases.push_back({"2^40 entries", b.build(),
                         "IFD at offset 16 declares 1099511627776 entries, more than the 4096 a directory may hold"});
    }
    {
        // A strip table of a million entries at an offset inside the file.
        TiffBuilder b(false, false);
        // The image really has a million strips, and offset 8 is inside the file, so only the
        // table's extent gives it away: 8 + 1000000 * 4 bytes against 1024.
        b.ifd()
            .longs(tags::kWidth, {1})
            .longs(tags::kHeight, {1000000})
            .longs(tags::kRowsPerStrip, {1})
            .claimed(tags::kStripOffsets, 4, 1000000, 8)
            .longs(tags::kStripByteCounts, {1});
        auto file = b.build();
        // Pads the file to a known length, which the message quotes.
        file.resize(1024);
        cases.push_back({"strip table past the end", file,
                         "TIFF StripOffsets table of 1000000 entries at offset 8 runs past the end of the 1024-byte file"});
    }
    cases.push_back({"not a TIFF", std::vector<std::uint8_t>(64, 'x'), "not a TIFF file: Invalid byte order"});
    // A valid little-endian header whose first directory offset is 0, the TIFF mark for no further
    // directory.
    cases.push_back({"no directory", {'I', 'I', 42, 0, 0, 0, 0, 0}, "TIFF has no image directory"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryByteSource source(c.file);
        auto decoder = TiffDecoder::open(source);
        ASSERT_FALSE(decoder);
        EXPECT_EQ(decoder.error().text(), c.message);
    }
}

TEST(TiffDecoderTest, ADirectoryChainThatLoopsIsRefusedAndTheCurrentImageKept) {
    TiffBuilder b(true, false);
    b.ifd().longs(tags::kWidth, {4}).longs(tags::kHeight, {2});
    b.ifd().longs(tags::kWidth, {2}).longs(tags::kHeight, {1});
    // Makes the second directory name the first as its successor, closing the chain.
    b.link(1, 0);
    std::vector<std::uint64_t> offsets;
    MemoryByteSource source(b.build(&offsets));
    auto decoder = TiffDecoder::open(source);
    ASSERT_TRUE(decoder) << decoder.error().text();
    auto second = decoder->next_image();
    ASSERT_TRUE(second) << second.error().text();
    // The result holds a bool: the check above says the call succeeded, this one that there was
    // another image to move to.
    EXPECT_TRUE(*second);
    EXPECT_EQ(decoder->width(), 2u);
    auto third = decoder->next_image();
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().text(), "IFD chain loops back to offset " + std::to_string(offsets[0]));
    // The failed step must leave the decoder on the second image, with both its size and its index
    // unchanged.
    EXPECT_EQ(decoder->width(), 2u);
    EXPECT_EQ(decoder->image_index(), 1u);
}

TEST(TiffDecoderTest, TagValuesAreBoundedAndTypeChecked) {
    TiffBuilder b(false, false);
    b.ifd()
        .longs(tags::kWidth, {4})
        .longs(tags::kHeight, {2})
        .doubles(tags::kPixelScale, {1.0, 2.0, 0.0})
        .claimed(tags::kTiepoint, 12, 1ull << 30, 8);
    MemoryByteSource source(b.build());
    auto decoder = TiffDecoder::open(source);
    // Opening succeeds although one tag claims 2^30 doubles, or 8 GiB; the claim is refused only
    // when that tag is asked for.
    ASSERT_TRUE(decoder) << decoder.error().text();
    auto scale = decoder->tag_value(tags::kPixelScale);
    // Two layers: the result says whether the lookup worked, the optional inside it whether the
    // tag is there.
    ASSERT_TRUE(scale && *scale);
    EXPECT_EQ(*(*scale)->doubles(), (std::vector<double>{1.0, 2.0, 0.0}));
    auto as_text = (*scale)->ascii();
    ASSERT_FALSE(as_text);
    EXPECT_EQ(as_text.error().text(), "TIFF tag 33550 holds DOUBLE values, expected ASCII text");
    auto huge = decoder->tag_value(tags::kTiepoint);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().text(), "TIFF tag 33922 claims 1073741824 values, more than a tag value may hold");
    auto absent = decoder->tag_value(tags::kGeoKeys);
    // A missing tag is not an error but a success with an empty optional.
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
}

class TiffFileSourceTest : public qv::testing::TempDirTest {
protected:
    TiffFileSourceTest() : TempDirTest("tiff-source") {}
};

TEST_F(TiffFileSourceTest, ALocalFileDecodesAsInMemoryAndARangePastItsEndIsRefused) {
    const auto bytes = with_strips(true, true, strips(true, 2, false), two_band_fields(2, false));
    qv::testing::write_file(path("two.tif"), bytes);
    auto file = formats::files::RegularFile::open(path("two.tif"));
    ASSERT_TRUE(file);
    FileByteSource source(std::move(file).value());
    // Two bytes are left at that offset, so the range is one byte too long. It is refused whole
    // instead of being shortened.
    auto past = source.read(bytes.size() - 2, 3);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().text(), "TIFF read of 3 bytes at offset " + std::to_string(bytes.size() - 2) +
                                       " runs past the end of the " + std::to_string(bytes.size()) + "-byte file");
    // The refused read must not spoil the source, which is used again here.
    auto decoder = TiffDecoder::open(source);
    ASSERT_TRUE(decoder) << decoder.error().text();
    auto image = testing::decode_image(*decoder);
    ASSERT_TRUE(image) << image.error().text();
    // One sample is enough to show that the path through the file works: band 1 at (0, 0) is 1256,
    // low byte first although the file is big-endian.
    EXPECT_EQ(image->bands[1][0] | image->bands[1][1] << 8, sample(1, 0, 0));
}

}  // namespace
}  // namespace qv::formats::tiff
