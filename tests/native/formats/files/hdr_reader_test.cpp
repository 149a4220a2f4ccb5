#include "formats/files/hdr_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/files/decode_budget.hpp"
#include "support.hpp"
#include "support/special_files.hpp"

namespace qv::formats::files {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes header(const std::string& resolution) {
    return text("#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n" + resolution + "\n");
}

// Flat pixels of (r, g, b, e) = (i, i, i, 128) for i = 0, 1, ...
Bytes flat_rows(std::size_t pixels) {
    Bytes out;
    for (std::size_t i = 0; i < pixels; ++i) out.insert(out.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 128});
    return out;
}

class HdrReaderTest : public test_support::TempDirTest {
protected:
    Result<HdrImage> load(const Bytes& bytes) {
        const auto file = path("image.hdr");
        test_support::write_file(file, bytes);
        return load_hdr(file);
    }
};

TEST_F(HdrReaderTest, DecodesTheSmallestFile) {
    const auto image = load(header("-Y 1 +X 1") + Bytes{128, 64, 0, 129});
    ASSERT_TRUE(image.ok()) << image.error().display();
    EXPECT_EQ(image->width, 1u);
    EXPECT_EQ(image->height, 1u);
    EXPECT_EQ(image->data, (std::vector<float>{1.0f, 0.5f, 0.0f}));
}

TEST_F(HdrReaderTest, HeaderVariantsThatRead) {
    const std::string variants[] = {
        "#?RADIANCE\n# made by hand\nEXPOSURE=2.0\nFORMAT=32-bit_rle_rgbe\nSOFTWARE=x\n\n-Y 1 +X 2\n",
        "#?RGBE\r\nFORMAT=32-bit_rle_rgbe   \r\n\r\n-Y 1 +X 2\r\n",  // CRLF, trailing spaces
        "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n  -Y   1\t+X 2  \n",   // XYZE decodes alike
        "#?RADIANCEwhatever\nFORMAT=32-bit_rle_rgbe\n\n-Y +1 +X 0002\n",
    };
    for (const auto& v : variants) {
        // Bytes after the last scanline are ignored.
        const auto image = load(text(v) + Bytes{128, 64, 0, 129, 255, 255, 255, 136} + Bytes{9, 9, 9});
        ASSERT_TRUE(image.ok()) << v << " -> " << image.error().display();
        EXPECT_EQ(image->width, 2u);
        EXPECT_EQ(image->data, (std::vector<float>{1.0f, 0.5f, 0.0f, 255.0f, 255.0f, 255.0f}));
    }
}

TEST_F(HdrReaderTest, DecodesRunLengthAndFlatRows) {
    // Row 0 run-length encoded: R one repeat run; G one literal run; B a
    // literal then a repeat run; E an empty literal run, then a repeat run.
    const Bytes rle_row = {2, 2, 0, 8,
                           136, 128,
                           8, 0, 16, 32, 48, 64, 80, 96, 112,
                           3, 1, 2, 3, 133, 200,
                           0, 136, 129};
    Bytes flat_row;
    for (std::uint8_t i = 0; i < 8; ++i) flat_row.insert(flat_row.end(), {i, 0, 0, 136});
    const auto image = load(header("-Y 2 +X 8") + rle_row + flat_row);
    ASSERT_TRUE(image.ok()) << image.error().display();
    ASSERT_EQ(image->data.size(), 2u * 8 * 3);
    const float g[] = {0, 16, 32, 48, 64, 80, 96, 112};
    const float b[] = {1, 2, 3, 200, 200, 200, 200, 200};
    for (int x = 0; x < 8; ++x) {
        // exponent 129: scale 2^-7
        EXPECT_EQ(image->data[x * 3 + 0], 1.0f) << x;
        EXPECT_EQ(image->data[x * 3 + 1], g[x] / 128.0f) << x;
        EXPECT_EQ(image->data[x * 3 + 2], b[x] / 128.0f) << x;
        EXPECT_EQ(image->data[24 + x * 3], float(x)) << x;
    }
}

TEST_F(HdrReaderTest, RunLengthMarkerMustMatchTheWholeWidth) {
    // Width 300 = 0x012C: a row that begins 2, 2, 1, 44 is run-length encoded.
    const Bytes channel = {255, 7, 255, 7, 174, 7};  // 127 + 127 + 46 pixels
    Bytes row = {2, 2, 1, 44};
    for (int c = 0; c < 4; ++c) row = row + channel;
    auto image = load(header("-Y 1 +X 300") + row);
    ASSERT_TRUE(image.ok()) << image.error().display();
    ASSERT_EQ(image->data.size(), 900u);
    EXPECT_EQ(image->data[0], std::ldexp(7.0f, 7 - 136));
    EXPECT_EQ(image->data[899], std::ldexp(7.0f, 7 - 136));

    // Width 44: the same four bytes are the first flat pixel.
    image = load(header("-Y 1 +X 44") + Bytes{2, 2, 1, 44} + flat_rows(43));
    ASSERT_TRUE(image.ok()) << image.error().display();
    ASSERT_EQ(image->data.size(), 44u * 3);
    EXPECT_EQ(image->data[0], std::ldexp(2.0f, 44 - 136));
    EXPECT_EQ(image->data[2], std::ldexp(1.0f, 44 - 136));
    EXPECT_EQ(image->data[3 * 43], 42.0f / 256.0f);
}

struct FailureCase {
    const char* name;
    Bytes file;
    ErrorKind kind;
    std::string display;
};

TEST_F(HdrReaderTest, FailuresNameTheirCause) {
    const Bytes one_pixel = {1, 2, 3, 128};
    const Bytes pad(16, 0);  // keeps small payloads above the size bound
    const std::string bad_utf8 = "#?RADIANCE\nSOFTWARE=\xff\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n";
    const Bytes rle300 = {2, 2, 1, 44, 128};  // a literal run of 128 starts channel R
    const FailureCase cases[] = {
        {"empty file", {}, ErrorKind::Upload, "Upload error: Invalid HDR file: missing magic header"},
        {"leading blank", text(" #?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n") + one_pixel, ErrorKind::Upload,
         "Upload error: Invalid HDR file: missing magic header"},
        {"not UTF-8", text(bad_utf8) + one_pixel, ErrorKind::Io,
         "IO error: Failed to read HDR header: stream did not contain valid UTF-8"},
        {"upper-case format", text("#?RADIANCE\nFORMAT=32-bit_rle_RGBE\n\n-Y 1 +X 1\n") + one_pixel,
         ErrorKind::Upload, "Upload error: Unsupported HDR format: FORMAT=32-bit_rle_RGBE"},
        {"no format", text("#?RADIANCE\nEXPOSURE=1\n\n-Y 1 +X 1\n") + one_pixel, ErrorKind::Upload,
         "Upload error: HDR file missing FORMAT specification"},
        {"header runs to the end", text("#?RGBE\nFORMAT=32-bit_rle_rgbe\n"), ErrorKind::Upload,
         "Upload error: Invalid HDR resolution line: "},
        {"three tokens", header("-Y 1 +X") + one_pixel, ErrorKind::Upload,
         "Upload error: Invalid HDR resolution line: -Y 1 +X"},
        {"bad height", header("-Y abc +X 1") + one_pixel, ErrorKind::Upload, "Upload error: Invalid HDR height: abc"},
        {"negative height", header("-Y -1 +X 1") + one_pixel, ErrorKind::Upload, "Upload error: Invalid HDR height: -1"},
        {"sign alone", header("-Y 1 +X +") + one_pixel, ErrorKind::Upload, "Upload error: Invalid HDR width: +"},
        {"width overflow", header("-Y 1 +X 4294967296") + one_pixel, ErrorKind::Upload,
         "Upload error: Invalid HDR width: 4294967296"},
        {"zero height", header("-Y 0 +X 1") + one_pixel, ErrorKind::Upload,
         "Upload error: HDR image dimensions cannot be zero"},
        {"no such axis", header("-Z 2 +X 3") + flat_rows(6), ErrorKind::Upload,
         "Upload error: Unsupported HDR orientation: -Z 2 +X 3 (expected -Y or +Y and -X or +X, one of each)"},
        {"one axis twice", header("-Y 2 +Y 3") + flat_rows(6), ErrorKind::Upload,
         "Upload error: Unsupported HDR orientation: -Y 2 +Y 3 (expected -Y or +Y and -X or +X, one of each)"},
        {"no sign", header("Y 2 X 3") + flat_rows(6), ErrorKind::Upload,
         "Upload error: Unsupported HDR orientation: Y 2 X 3 (expected -Y or +Y and -X or +X, one of each)"},
        {"bad width named first", header("+X abc -Y 1") + one_pixel, ErrorKind::Upload,
         "Upload error: Invalid HDR width: abc"},
        {"repeat run past the row", header("-Y 1 +X 8") + Bytes{2, 2, 0, 8, 137, 5} + pad, ErrorKind::Upload,
         "Upload error: HDR RLE run exceeds scanline width"},
        {"literal run past the row", header("-Y 1 +X 8") + Bytes{2, 2, 0, 8, 4, 1, 2, 3, 4, 5} + pad,
         ErrorKind::Upload, "Upload error: HDR literal run exceeds scanline width"},
        {"ends in row 5's header", header("-Y 8 +X 300") + flat_rows(5 * 300) + Bytes{0, 0}, ErrorKind::Io,
         "IO error: Failed to read scanline header at row 5: failed to fill whole buffer"},
        {"ends in row 5's pixels", header("-Y 8 +X 300") + flat_rows(5 * 300 + 20) + Bytes{0, 0}, ErrorKind::Io,
         "IO error: Failed to read pixel data at row 5: failed to fill whole buffer"},
        {"ends before a run", header("-Y 1 +X 300") + rle300 + Bytes(128, 1), ErrorKind::Io,
         "IO error: Failed to read RLE run info: failed to fill whole buffer"},
        {"ends in a literal run", header("-Y 1 +X 300") + rle300 + Bytes(100, 1), ErrorKind::Io,
         "IO error: Failed to read literal value: failed to fill whole buffer"},
        {"ends before a repeat value", header("-Y 1 +X 300") + rle300 + Bytes(128, 1) + Bytes{200}, ErrorKind::Io,
         "IO error: Failed to read RLE repeat value: failed to fill whole buffer"},
    };
    for (const auto& c : cases) {
        const auto image = load(c.file);
        ASSERT_FALSE(image.ok()) << c.name;
        EXPECT_EQ(image.error().kind(), c.kind) << c.name;
        EXPECT_EQ(image.error().display(), c.display) << c.name;
    }
}

// A picture 3 pixels wide and 2 high stored in each of the eight
// orientations: the file's pixels 0 to 5 (in file order) land where the
// axes put them, and the image comes back rows from the top, pixels from
// the left, 3 wide and 2 high whichever axis the line names first.
TEST_F(HdrReaderTest, EveryOrientationReadsInTheStandardOrder) {
    struct Case {
        const char* resolution;
        std::vector<int> picture;  // file pixel at each picture position
    };
    const Case cases[] = {
        {"-Y 2 +X 3", {0, 1, 2, 3, 4, 5}},  // rows from the top, pixels from the left
        {"+Y 2 +X 3", {3, 4, 5, 0, 1, 2}},  // rows from the bottom
        {"-Y 2 -X 3", {2, 1, 0, 5, 4, 3}},  // pixels from the right
        {"+Y 2 -X 3", {5, 4, 3, 2, 1, 0}},
        {"+X 3 -Y 2", {0, 2, 4, 1, 3, 5}},  // columns from the left, each from the top
        {"+X 3 +Y 2", {1, 3, 5, 0, 2, 4}},  // columns from the left, each from the bottom
        {"-X 3 -Y 2", {4, 2, 0, 5, 3, 1}},  // columns from the right
        {"-X 3 +Y 2", {5, 3, 1, 4, 2, 0}},
    };
    for (const Case& c : cases) {
        // File pixel i is (i, i, i) at exponent 128: the value i / 256.
        const auto image = load(header(c.resolution) + flat_rows(6));
        ASSERT_TRUE(image.ok()) << c.resolution << ": " << image.error().display();
        EXPECT_EQ(image->width, 3u) << c.resolution;
        EXPECT_EQ(image->height, 2u) << c.resolution;
        std::vector<int> got;
        for (std::size_t k = 0; k < image->data.size(); k += 3) got.push_back(static_cast<int>(image->data[k] * 256.0f));
        EXPECT_EQ(got, c.picture) << c.resolution;
    }
}

// Pictures one pixel wide or one high in each orientation: a transposed
// file of a 1 x 3 picture is one scanline of three pixels, of a 3 x 1
// picture three scanlines of one.
TEST_F(HdrReaderTest, PicturesOnePixelWideOrHighReadInEveryOrientation) {
    struct Case {
        const char* resolution;
        std::uint32_t width, height;
        std::vector<int> picture;  // file pixel at each picture position
    };
    const Case cases[] = {
        {"-Y 3 +X 1", 1, 3, {0, 1, 2}}, {"+Y 3 +X 1", 1, 3, {2, 1, 0}}, {"-Y 3 -X 1", 1, 3, {0, 1, 2}},
        {"+Y 3 -X 1", 1, 3, {2, 1, 0}}, {"+X 1 -Y 3", 1, 3, {0, 1, 2}}, {"+X 1 +Y 3", 1, 3, {2, 1, 0}},
        {"-X 1 -Y 3", 1, 3, {0, 1, 2}}, {"-X 1 +Y 3", 1, 3, {2, 1, 0}},
        {"-Y 1 +X 3", 3, 1, {0, 1, 2}}, {"+Y 1 +X 3", 3, 1, {0, 1, 2}}, {"-Y 1 -X 3", 3, 1, {2, 1, 0}},
        {"+Y 1 -X 3", 3, 1, {2, 1, 0}}, {"+X 3 -Y 1", 3, 1, {0, 1, 2}}, {"+X 3 +Y 1", 3, 1, {0, 1, 2}},
        {"-X 3 -Y 1", 3, 1, {2, 1, 0}}, {"-X 3 +Y 1", 3, 1, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        const auto image = load(header(c.resolution) + flat_rows(3));
        ASSERT_TRUE(image.ok()) << c.resolution << ": " << image.error().display();
        EXPECT_EQ(image->width, c.width) << c.resolution;
        EXPECT_EQ(image->height, c.height) << c.resolution;
        std::vector<int> got;
        for (std::size_t k = 0; k < image->data.size(); k += 3) got.push_back(static_cast<int>(image->data[k] * 256.0f));
        EXPECT_EQ(got, c.picture) << c.resolution;
    }
}

// A transposed header claiming more pixels than a tiny file holds, long
// either way, is refused before anything is allocated for it.
TEST_F(HdrReaderTest, ATransposedHugeSizeInATinyFileIsRefusedUpFront) {
    for (const char* resolution : {"+X 2 -Y 4000000000", "-X 4000000000 +Y 2"}) {
        const auto image = load(header(resolution) + Bytes(64, 0));
        ASSERT_FALSE(image.ok()) << resolution;
        EXPECT_EQ(image.error().kind(), ErrorKind::Upload) << resolution;
        EXPECT_TRUE(image.error().display().ends_with(" bytes of pixel data, but the file holds 64"))
            << image.error().display();
    }
}

TEST_F(HdrReaderTest, ATransposedFileReadsItsScanlinesAsColumns) {
    // "+X 2 -Y 300": two run-length scanlines of 300 pixels, each a column;
    // the marker's width is the scanline's, not the picture's.
    Bytes file = header("+X 2 -Y 300");
    for (const std::uint8_t value : {10, 20}) {
        file = file + Bytes{2, 2, 1, 44};
        // Each channel as 127 + 127 + 46 repeats of its value.
        for (const std::uint8_t channel : {value, value, value, std::uint8_t{128}})
            file = file + Bytes{255, channel, 255, channel, 128 + 46, channel};
    }
    const auto image = load(file);
    ASSERT_TRUE(image.ok()) << image.error().display();
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 300u);
    for (std::size_t row = 0; row < 300; row += 299) {
        EXPECT_EQ(image->data[(row * 2) * 3], 10.0f / 256.0f) << row;
        EXPECT_EQ(image->data[(row * 2 + 1) * 3], 20.0f / 256.0f) << row;
    }
}

TEST_F(HdrReaderTest, MissingFileIsAnIoError) {
    const auto image = load_hdr(path("absent.hdr"));
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().kind(), ErrorKind::Io);
    EXPECT_EQ(image.error().display(), "IO error: Failed to open HDR file: No such file or directory (os error 2)");
    // The I/O error is one of the catch-all kind made from the message.
    ASSERT_NE(image.error().io_error(), nullptr);
    EXPECT_EQ(image.error().io_error()->kind_name(), "Other");
}

TEST_F(HdrReaderTest, DimensionsTheFileCannotHoldAreRefusedUpFront) {
    // 100000 rows of 100000 pixels need at least 6308 bytes a row even when
    // every channel is one long repeat run.
    auto image = load(header("-Y 100000 +X 100000") + Bytes(64, 0));
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().display(),
              "Upload error: HDR dimensions 100000x100000 need at least 630800000 bytes of pixel data, "
              "but the file holds 64");

    // The bound is the tightest encoding: two rows of 254 pixels in two
    // repeat runs per channel take 20 bytes each and read; a third row
    // would need 20 more.
    Bytes row = {2, 2, 0, 254};
    for (std::uint8_t c = 0; c < 4; ++c) row = row + Bytes{255, std::uint8_t(c + 1), 255, std::uint8_t(c + 1)};
    image = load(header("-Y 2 +X 254") + row + row);
    ASSERT_TRUE(image.ok()) << image.error().display();
    EXPECT_EQ(image->data.size(), 2u * 254 * 3);
    EXPECT_EQ(image->data.back(), std::ldexp(3.0f, 4 - 136));

    image = load(header("-Y 3 +X 254") + row + row);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().kind(), ErrorKind::Upload);
    EXPECT_EQ(image.error().display(),
              "Upload error: HDR dimensions 254x3 need at least 60 bytes of pixel data, but the file holds 40");
}

TEST_F(HdrReaderTest, WhatIsNotARegularFileIsRefusedBeforeAByteIsRead) {
    // With a plain open the FIFO would wait for a writer forever and
    // /dev/zero would feed the header line without end.
    const qv::testing::NonRegularEntries entries(dir_, ".hdr");
    ASSERT_TRUE(entries.ok());
    for (const std::string& entry : entries.paths()) {
        const auto image = load_hdr(entry);
        ASSERT_FALSE(image.ok()) << entry;
        EXPECT_EQ(image.error().kind(), ErrorKind::Io);
        EXPECT_EQ(image.error().display(), "IO error: Failed to open HDR file: " + entry + " is not a regular file");
    }
}

TEST_F(HdrReaderTest, HeaderLinesAreReadUpTo64KiB) {
    // A file of zeros (sparse, so it costs no disk) has no newline at all:
    // its first line is not read into one string of its whole length.
    const auto zeros = path("zeros.hdr");
    test_support::write_file(zeros, text("#?RADIANCE"));
    std::filesystem::resize_file(zeros, std::uint64_t{1} << 30);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"magic line", text("#?RADIANCE") + Bytes(BufferedReader::kMaxLineLength, ' ') + text("\n")},
        {"header line", text("#?RGBE\n# ") + Bytes(BufferedReader::kMaxLineLength, 'c') + text("\n")},
        {"resolution line", header("-Y 1 +X 1" + std::string(BufferedReader::kMaxLineLength, ' '))},
    };
    for (const auto& c : cases) {
        const auto image = load(c.file);
        ASSERT_FALSE(image.ok()) << c.name;
        EXPECT_EQ(image.error().kind(), ErrorKind::Io) << c.name;
        EXPECT_TRUE(image.error().display().ends_with(": line longer than 65536 bytes")) << image.error().display();
    }
    const auto image = load_hdr(zeros);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().display(), "IO error: Failed to read HDR header: line longer than 65536 bytes");
    // The longest line allowed still reads.
    EXPECT_TRUE(load(header("-Y 1 +X 1" + std::string(BufferedReader::kMaxLineLength - 10, ' ')) +
                     Bytes{128, 64, 0, 129})
                    .ok());
}

TEST_F(HdrReaderTest, ImagesOverTheDecodingBudgetAreRefusedThoughTheFileCouldHoldThem) {
    // 32767 x 5462 pixels are 2147680248 bytes of floats, just over 2 GiB;
    // in repeat runs they fit 11339112 bytes, which a sparse file provides.
    const auto file = path("huge.hdr");
    test_support::write_file(file, header("-Y 5462 +X 32767"));
    std::filesystem::resize_file(file, std::filesystem::file_size(file) + 2076u * 5462u);
    const auto image = load_hdr(file);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().kind(), ErrorKind::Upload);
    EXPECT_EQ(image.error().display(),
              "Upload error: HDR dimensions 32767x5462 exceed the decoding limit of 2147483648 bytes");
}

TEST(DecodeBudget, AllowsUpTo2GiBOfDecodedPixels) {
    const struct {
        std::uint64_t width, height, bytes_per_pixel;
        bool fits;
    } cases[] = {
        {16384, 8192, 12, true},                  // a 16k environment map: 1.5 GiB
        {1u << 15, 1u << 14, 4, true},            // exactly 2 GiB
        {(1u << 15) + 1, 1u << 14, 4, false},     // one column more
        {60000, 60000, 12, false},
        {UINT32_MAX, UINT32_MAX, 12, false},      // the product passes 64 bits
    };
    for (const auto& c : cases) {
        const auto checked = check_decoded_size("Test", c.width, c.height, c.bytes_per_pixel);
        EXPECT_EQ(checked.ok(), c.fits) << c.width << "x" << c.height;
        if (!checked.ok()) {
            EXPECT_EQ(checked.error().kind(), ErrorKind::Upload);
            EXPECT_EQ(checked.error().message(), "Test dimensions " + std::to_string(c.width) + "x" +
                                                     std::to_string(c.height) +
                                                     " exceed the decoding limit of 2147483648 bytes");
        }
    }
}

TEST(ConvertRgbeToRgb, ScalesMantissasByTheSharedExponent) {
    const struct {
        Rgbe in;
        float r, g, b;
    } cases[] = {
        {{128, 64, 0, 129}, 1.0f, 0.5f, 0.0f},
        {{255, 255, 255, 136}, 255.0f, 255.0f, 255.0f},
        {{200, 100, 50, 0}, 0.0f, 0.0f, 0.0f},                       // exponent 0 is black
        {{128, 1, 0, 1}, std::ldexp(1.0f, -128), std::ldexp(1.0f, -135), 0.0f},  // subnormal, exact
        {{1, 2, 3, 255}, std::ldexp(1.0f, 119), std::ldexp(1.0f, 120), std::ldexp(3.0f, 119)},
    };
    for (const auto& c : cases) {
        const auto rgb = convert_rgbe_to_rgb(std::vector<Rgbe>{c.in});
        EXPECT_EQ(rgb, (std::vector<float>{c.r, c.g, c.b}))
            << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]) << "," << int(c.in[3]);
    }
}

}  // namespace
}  // namespace qv::formats::files
