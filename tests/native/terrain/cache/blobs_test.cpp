// Typed pass-output blobs and the depth run-length coding: the header
// layout, the checks a stored blob must pass in their order, and runs.
#include "terrain/cache/blobs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "terrain/cache/depth_rle.hpp"
#include "terrain/cache/le_bytes.hpp"

namespace qv::terrain::cache {
namespace {

Bytes depth_words(std::initializer_list<float> values) {
    Bytes out;
    for (float v : values) append_le_f32(out, v);
    return out;
}

// Each value repeated its count of times, in order.
Bytes repeated_depth_words(std::initializer_list<std::pair<float, int>> runs) {
    Bytes out;
    for (const auto& [value, count] : runs)
        for (int i = 0; i < count; ++i) append_le_f32(out, value);
    return out;
}

TEST(TerrainBlobTest, HeaderHoldsMagicKindDescriptorAndLength) {
    const Bytes payload = {9, 8, 7};
    const Bytes blob = encode_blob({BlobKind::Rgba8, 300, 200, 1}, payload);
    ASSERT_EQ(blob.size(), 35u);
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 8), "QVXANM02");
    EXPECT_EQ(read_le_u32(blob, 8), 3u);
    EXPECT_EQ(read_le_u32(blob, 12), 300u);
    EXPECT_EQ(read_le_u32(blob, 16), 200u);
    EXPECT_EQ(read_le_u32(blob, 20), 1u);
    EXPECT_EQ(read_le_u64(blob, 24), 3u);
    const auto back = require_blob(blob, {BlobKind::Rgba8, 300, 200, 1});
    ASSERT_TRUE(back.ok()) << back.error().full_text();
    EXPECT_EQ(Bytes(back->begin(), back->end()), payload);
}

TEST(TerrainBlobTest, StoredBlobsAreCheckedInOrder) {
    const Bytes good = encode_blob({BlobKind::Prepared, 16, 1, 1}, Bytes(16, 0xAB));
    struct Case {
        const char* what;
        Bytes blob;
        std::string message;
    };
    Bytes short_blob(good.begin(), good.begin() + 31);
    Bytes bad_magic = good;
    bad_magic[7] = '3';
    Bytes kind4 = good;
    kind4[8] = 4;
    Bytes long_blob = good;
    long_blob.push_back(0);
    Bytes huge_claim = good;
    std::fill(huge_claim.begin() + 24, huge_claim.begin() + 32, 0xFF);
    const Case cases[] = {
        {"31 bytes", short_blob, "invalid native terrain DIZUVIZUZ blob header"},
        {"magic", bad_magic, "invalid native terrain DIZUVIZUZ blob header"},
        {"kind 4", kind4, "unknown native terrain blob kind 4"},
        {"length", long_blob, "native terrain blob length mismatch: header=16, actual=17"},
        {"huge length", huge_claim, "native terrain blob length mismatch: header=18446744073709551615, actual=16"},
        {"descriptor", encode_blob({BlobKind::Rgba16Float, 16, 2, 1}, Bytes(16, 0)),
         "native terrain blob descriptor mismatch: got Rgba16Float 16x2x1, expected Prepared 16x1x1"},
    };
    for (const Case& c : cases) {
        const auto refused = require_blob(c.blob, {BlobKind::Prepared, 16, 1, 1});
        ASSERT_FALSE(refused.ok()) << c.what;
        EXPECT_EQ(refused.error().message(), c.message) << c.what;
        EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidData) << c.what;
    }
}

TEST(TerrainBlobTest, ImageKindsCarryTheirTexelSize) {
    EXPECT_EQ(blob_texel_bytes(BlobKind::Rgba8), 4u);
    EXPECT_EQ(blob_texel_bytes(BlobKind::Rgba16Float), 8u);
    EXPECT_EQ(blob_texel_bytes(BlobKind::ShadowDepth32), 4u);
    EXPECT_FALSE(blob_texel_bytes(BlobKind::Prepared).has_value());
    for (std::uint32_t code : {0u, 4u, 6u}) EXPECT_FALSE(blob_kind_from_code(code).has_value()) << code;
}

TEST(TerrainDepthRleTest, RunsOfEqualWords) {
    struct Case {
        Bytes input;
        std::vector<std::uint32_t> runs;
    };
    const Case cases[] = {
        {{}, {}},
        {depth_words({0.5f}), {1}},
        {depth_words({1, 1, 1, 1, 1, 1, 1, 1}), {8}},
        {depth_words({1, 1, 0.25f, 1}), {2, 1, 1}},
        // Runs of lengths that are no power of two, after and before others.
        {repeated_depth_words({{0.25f, 3}, {1.0f, 1001}, {0.5f, 7}}), {3, 1001, 7}},
    };
    for (const Case& c : cases) {
        const auto encoded = encode_depth_rle(c.input);
        ASSERT_TRUE(encoded.ok());
        ASSERT_EQ(encoded->size(), c.runs.size() * 8);
        for (std::size_t i = 0; i < c.runs.size(); ++i) EXPECT_EQ(read_le_u32(*encoded, i * 8), c.runs[i]);
        const auto decoded = decode_depth_rle(*encoded, c.input.size());
        ASSERT_TRUE(decoded.ok()) << decoded.error().full_text();
        EXPECT_EQ(*decoded, c.input);
    }
    const auto odd = encode_depth_rle(Bytes(6, 0));
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.error().message(), "depth32 payload is not word aligned");
}

TEST(TerrainDepthRleTest, DecodingRefusesMalformedRuns) {
    Bytes zero_run(8, 0);
    // One run of 2^32 - 1 words: refused before a word of it is written.
    Bytes longest_run(8, 0);
    std::fill(longest_run.begin(), longest_run.begin() + 4, 0xFF);
    const Bytes two = *encode_depth_rle(depth_words({1, 1}));
    struct Case {
        Bytes runs;
        std::uint64_t expected;
        std::string message;
    };
    const Case cases[] = {
        {Bytes(7, 1), 4, "invalid depth32 RLE alignment"},
        {zero_run, 4, "depth32 RLE contains a zero-length run"},
        {two, 4, "depth32 RLE expands past its declared extent"},
        {longest_run, 16, "depth32 RLE expands past its declared extent"},
        {two, 12, "depth32 RLE length mismatch: expected 12, got 8"},
    };
    for (const Case& c : cases) {
        const auto refused = decode_depth_rle(c.runs, c.expected);
        ASSERT_FALSE(refused.ok()) << c.message;
        EXPECT_EQ(refused.error().message(), c.message);
        // The checks alone refuse the same way.
        const auto checked = check_depth_rle(c.runs, c.expected);
        ASSERT_FALSE(checked.ok()) << c.message;
        EXPECT_EQ(checked.error().message(), c.message);
    }
    // A zero-length run that is met before an overrun is the fault named.
    Bytes both = zero_run;
    both.insert(both.end(), longest_run.begin(), longest_run.end());
    EXPECT_EQ(check_depth_rle(both, 16).error().message(), "depth32 RLE contains a zero-length run");
}

// Enough runs that the decode is cut into groups decoded on several
// threads: every word lands where the sequential order puts it.
TEST(TerrainDepthRleTest, ManyRunsDecodeInGroupsToTheSameWords) {
    Bytes input;
    for (std::uint32_t i = 0; i < 200003; ++i) append_le_f32(input, i % 3 == 0 ? 1.0f : 0.001f * static_cast<float>(i));
    for (int i = 0; i < 5000; ++i) append_le_f32(input, 1.0f);  // a long far-plane run at the end
    const auto encoded = encode_depth_rle(input);
    ASSERT_TRUE(encoded.ok());
    ASSERT_GT(encoded->size() / 8, std::size_t{3} << 16);
    ASSERT_TRUE(check_depth_rle(*encoded, input.size()).ok());
    Bytes out(input.size(), 0xAB);
    decode_checked_depth_rle(*encoded, out);
    EXPECT_EQ(out, input);
    EXPECT_EQ(*decode_depth_rle(*encoded, input.size()), input);
}

// The checks of many runs are swept in groups on several threads too: a
// fault in any group, the last one included, is found and named as the
// sequential walk names it.
TEST(TerrainDepthRleTest, ManyRunsAreCheckedInGroupsWithTheSameFaults) {
    Bytes input;
    for (std::uint32_t i = 0; i < 200003; ++i) append_le_f32(input, 0.001f * static_cast<float>(i));
    const Bytes runs = *encode_depth_rle(input);
    const std::size_t count = runs.size() / 8;
    ASSERT_GT(count, std::size_t{3} << 16);
    ASSERT_TRUE(check_depth_rle(runs, input.size()).ok());
    auto with_length = [&](std::size_t run, std::uint32_t length) {
        Bytes changed = runs;
        for (int i = 0; i < 4; ++i) changed[run * 8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        return changed;
    };
    struct Case {
        const char* what;
        Bytes runs;
        std::uint64_t expected;
        std::string message;
    };
    const Case cases[] = {
        {"zero run in the last group", with_length(count - 1, 0), input.size(),
         "depth32 RLE contains a zero-length run"},
        {"zero run in the first group", with_length(5, 0), input.size(), "depth32 RLE contains a zero-length run"},
        {"one word too many", with_length(count / 2, 2), input.size(), "depth32 RLE expands past its declared extent"},
        {"one word short", runs, input.size() + 4,
         "depth32 RLE length mismatch: expected " + std::to_string(input.size() + 4) + ", got " +
             std::to_string(input.size())},
    };
    for (const Case& c : cases) {
        const auto checked = check_depth_rle(c.runs, c.expected);
        ASSERT_FALSE(checked.ok()) << c.what;
        EXPECT_EQ(checked.error().message(), c.message) << c.what;
    }
}

}  // namespace
}  // namespace qv::terrain::cache
