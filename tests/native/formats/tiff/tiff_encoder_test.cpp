// The TIFF writer's compressors decode back to their input through the
// reader's decoders (so both sides of the format agree), and the encoder
// lays out header, strips, values and directory as fixed: strips from byte
// 8, out-of-line values in tag order, the directory last, unpadded.
#include "formats/tiff/tiff_encoder.hpp"

#include <gtest/gtest.h>

#include <random>

#include "formats/tiff/chunk_decompression.hpp"
#include "formats/tiff/lzw_encoder.hpp"
#include "formats/tiff/packbits_encoder.hpp"
#include "formats/tiff/tiff_decoder.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace qv::formats::tiff {
namespace {

// Inputs that reach every branch: empty, one byte, long runs, noise that
// fills the LZW table several times over (clear codes), and a ramp that
// crosses each code-width boundary.
std::vector<std::vector<std::uint8_t>> inputs() {
    std::vector<std::vector<std::uint8_t>> out{{}, {7}, {1, 1}, {1, 2}};
    out.emplace_back(1000, 0xAB);
    std::mt19937 random(5);
    std::vector<std::uint8_t> noise(200000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random() % 7);
    out.push_back(noise);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    out.push_back(noise);
    std::vector<std::uint8_t> mixed;
    for (int i = 0; i < 70000; ++i) mixed.push_back(static_cast<std::uint8_t>(i % 300 < 150 ? i : i / 300));
    out.push_back(mixed);
    return out;
}

TEST(StripCompression, EveryCompressionDecodesToItsInput) {
    const StripCompression all[] = {StripCompression::None, StripCompression::Lzw, StripCompression::Deflate,
                                    StripCompression::PackBits};
    for (const StripCompression c : all) {
        for (const auto& input : inputs()) {
            SCOPED_TRACE(::testing::Message() << "compression " << compression_tag_value(c) << ", " << input.size()
                                            << " bytes");
            auto stored = compress_strip(c, input);
            ASSERT_TRUE(stored.ok());
            auto back = decompress_chunk(*stored, compression_tag_value(c), input.size());
            ASSERT_TRUE(back.ok()) << back.error().text();
            EXPECT_EQ(*back, input);
        }
    }
}

TEST(StripCompression, TagValuesAndPackedSizes) {
    EXPECT_EQ(compression_tag_value(StripCompression::None), 1);
    EXPECT_EQ(compression_tag_value(StripCompression::Lzw), 5);
    EXPECT_EQ(compression_tag_value(StripCompression::Deflate), 8);
    EXPECT_EQ(compression_tag_value(StripCompression::PackBits), 32773);
    // 1000 equal bytes: eight repeats of at most 128; literals in runs of 128.
    EXPECT_EQ(encode_packbits(std::vector<std::uint8_t>(1000, 9)).size(), 16u);
    std::vector<std::uint8_t> ramp(300);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(encode_packbits(ramp).size(), 300u + 3u);
    // A clear code (9 bits) and the end code (9 bits) alone.
    EXPECT_EQ(encode_lzw({}), (std::vector<std::uint8_t>{0x80, 0x40, 0x40}));
}

class TiffEncoderTest : public qv::testing::TempDirTest {
protected:
    TiffEncoderTest() : TempDirTest("tiff-encoder") {}
};

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST_F(TiffEncoderTest, LayoutIsHeaderStripsValuesDirectory) {
    const std::string file = path("layout.tif");
    {
        auto out = formats::files::OutputFile::create(file);
        ASSERT_TRUE(out.ok());
        auto encoder = TiffEncoder::begin(*out);
        ASSERT_TRUE(encoder.ok());
        DirectoryBuilder& d = encoder->directory();
        // Added out of order: the directory sorts them.
        ASSERT_TRUE(d.add_ascii(270, "hell").ok());
        const std::uint32_t one = 1, three = 3;
        ASSERT_TRUE(d.add_longs(257, std::span(&three, 1)).ok());
        ASSERT_TRUE(d.add_longs(256, std::span(&one, 1)).ok());
        const std::uint8_t strip[] = {1, 2, 3};
        ASSERT_TRUE(encoder->append_strip(StripCompression::None, strip).ok());
        ASSERT_TRUE(encoder->append_strip(StripCompression::None, strip).ok());
        ASSERT_TRUE(encoder->finish().ok());
        ASSERT_TRUE(out->close().ok());
    }
    const std::vector<std::uint8_t> b = qv::testing::read_file(file);
    ASSERT_GE(b.size(), 8u);
    EXPECT_EQ((std::vector<std::uint8_t>(b.begin(), b.begin() + 4)), (std::vector<std::uint8_t>{0x49, 0x49, 0x2A, 0}));
    EXPECT_EQ((std::vector<std::uint8_t>(b.begin() + 8, b.begin() + 14)), (std::vector<std::uint8_t>{1, 2, 3, 1, 2, 3}));
    // "hell\0" (5 bytes) and the two strip offsets and counts (8 bytes each)
    // are out of line, in tag order 270, 273, 279, and nothing is padded:
    // the directory follows them at the odd offset 35.
    const std::uint32_t directory = u32_at(b, 4);
    EXPECT_EQ(directory, 14u + 5u + 8u + 8u);
    EXPECT_EQ(b.size(), directory + 2u + 5u * 12u + 4u);
    const std::uint16_t count = u16_at(b, directory);
    ASSERT_EQ(count, 5u);
    std::vector<std::uint16_t> tags;
    for (std::uint16_t i = 0; i < count; ++i) tags.push_back(u16_at(b, directory + 2 + 12 * i));
    EXPECT_EQ(tags, (std::vector<std::uint16_t>{256, 257, 270, 273, 279}));
    EXPECT_EQ(u32_at(b, directory + 2 + 12 * 2 + 8), 14u);  // 270's value right after the strips
    EXPECT_EQ(u32_at(b, directory + 2 + 12 * 3 + 8), 19u);  // then 273's
    EXPECT_EQ(u32_at(b, 19), 8u);
    EXPECT_EQ(u32_at(b, 23), 11u);
    EXPECT_EQ(u32_at(b, b.size() - 4), 0u);  // no further image

    // The engine's reader agrees.
    auto opened = formats::files::RegularFile::open(file);
    ASSERT_TRUE(opened.ok());
    FileByteSource source(std::move(opened).value());
    auto decoder = TiffDecoder::open(source);
    ASSERT_TRUE(decoder.ok()) << decoder.error().text();
    EXPECT_EQ(decoder->width(), 1u);
    EXPECT_EQ(decoder->height(), 3u);
    auto text = decoder->tag_value(270);
    ASSERT_TRUE(text.ok() && text->has_value());
    EXPECT_EQ(*(*text)->ascii(), std::string("hell", 5));
}

TEST(DirectoryBuilder, AsciiMustBePlainWithoutNul) {
    DirectoryBuilder d;
    EXPECT_TRUE(d.add_ascii(270, "plain text 1.5").ok());
    for (const std::string_view bad : {std::string_view("a\0b", 3), std::string_view("caf\xc3\xa9")}) {
        auto added = d.add_ascii(42113, bad);
        ASSERT_FALSE(added.ok());
        EXPECT_EQ(added.error().message(), "TIFF ASCII value of tag 42113 must be plain ASCII without NUL bytes");
    }
    EXPECT_EQ(d.find(42113), nullptr);
    ASSERT_NE(d.find(270), nullptr);
    EXPECT_EQ(d.find(270)->count, 15u);
}

}  // namespace
}  // namespace qv::formats::tiff
