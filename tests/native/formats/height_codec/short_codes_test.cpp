#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "formats/height_codec/predict.hpp"
#include "formats/height_codec/short_codes.hpp"
#include "formats/height_codec/token_stream.hpp"
#include "formats/height_codec/vector_decode.hpp"
#include "run_patterns.hpp"

namespace qv::formats::height_codec::decode {
namespace {

// A code as the general reader sees it: where it starts, whether it is a
// token of one or two bytes, and that token's value.
struct Code {
    std::size_t at;
    bool short_token;
    std::uint32_t value;
};

enum class Other { None, ThreeBytes, ZeroSecond, Special, SecondByteHigh };

// Random one- and two-byte token codes, with `other` placed as the code
// numbered `other_at`.
std::vector<std::uint8_t> stream(std::mt19937& rng, std::size_t codes, Other other, std::size_t other_at,
                                 std::vector<Code>& out) {
    std::vector<std::uint8_t> bytes;
    std::uniform_int_distribution<int> kind(0, 1), one(3, 127), low(0, 127), high(1, 127);
    for (std::size_t c = 0; c < codes; ++c) {
        const std::size_t at = bytes.size();
        if (c == other_at && other != Other::None) {
            switch (other) {
                case Other::ThreeBytes:
                    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(0x80 | low(rng)), 0x85,
                                               static_cast<std::uint8_t>(high(rng))});
                    break;
                case Other::ZeroSecond: bytes.insert(bytes.end(), {0x93, 0x00}); break;
                // Nodata, a raw code (not read without the layer's kinds) or a
                // run of nodata (whose samples need their kinds marked).
                case Other::Special:
                    if (c % 3 == 2)
                        bytes.insert(bytes.end(), {2, 0, 5});
                    else
                        bytes.push_back(static_cast<std::uint8_t>(c % 3));
                    break;
                // Three bytes whose second has its top bit set, the third any.
                case Other::SecondByteHigh: bytes.insert(bytes.end(), {0xC1, 0xFF, 0x01}); break;
                case Other::None: break;
            }
            out.push_back({at, false, 0});
            continue;
        }
        if (kind(rng) == 0) {
            const auto b = static_cast<std::uint8_t>(one(rng));
            bytes.push_back(b);
            out.push_back({at, true, b});
        } else {
            const auto b0 = static_cast<std::uint8_t>(0x80 | low(rng));
            const auto b1 = static_cast<std::uint8_t>(high(rng));
            bytes.insert(bytes.end(), {b0, b1});
            out.push_back({at, true, (b0 & 0x7Fu) | (std::uint32_t{b1} << 7)});
        }
    }
    return bytes;
}

TEST(ShortCodes, AgreeWithTheGeneralReaderAndStopBeforeAnyOtherCode) {
    if (!avx2_decoding_enabled()) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(246);
    const Other others[] = {Other::None, Other::ThreeBytes, Other::ZeroSecond, Other::Special, Other::SecondByteHigh};
    const std::int32_t scales[] = {1, 7, 1 << 16};
    std::size_t stopped_at_other = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const Other other = others[trial % 5];
        const std::int32_t scale = scales[trial % 3];
        const std::size_t count = 20 + static_cast<std::size_t>(rng() % 200);
        const std::size_t other_at = static_cast<std::size_t>(rng() % count);
        std::vector<Code> codes;
        const std::vector<std::uint8_t> bytes = stream(rng, count, other, other_at, codes);
        // Room for every code, or (one trial in four) for fewer: the reader
        // never writes past n.
        const std::uint32_t n = static_cast<std::uint32_t>(trial % 4 == 3 ? count / 2 : count);
        constexpr std::int32_t kGuard = 0x5EED;
        std::vector<std::int32_t> out(n + 16, kGuard);
        // Mostly from the first code; one trial in three from a later one (as
        // after the general reader), with the values before it already out.
        const std::uint32_t first = trial / 3 % 3 == 1 ? static_cast<std::uint32_t>(rng() % (n / 2 + 1)) : 0;
        std::size_t at = codes[first].at;
        std::uint32_t produced = first;
        short_codes_avx2(bytes.data(), bytes.size(), scale, out.data(), n, at, produced);
        const std::string where = "trial " + std::to_string(trial);
        ASSERT_LE(produced, n) << where;
        ASSERT_GE(produced, first) << where;
        for (std::uint32_t i = 0; i < first; ++i) ASSERT_EQ(out[i], kGuard) << where;
        for (std::size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], kGuard) << where;
        // Every code written is a short token, with the general reader's value.
        for (std::uint32_t i = first; i < produced; ++i) {
            ASSERT_TRUE(codes[i].short_token) << where << " code " << i;
            const auto expected = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(unzigzag(codes[i].value - 3)) * static_cast<std::uint32_t>(scale));
            ASSERT_EQ(out[i], expected) << where << " code " << i;
        }
        // It stops at a code's start, where the general reader takes over.
        ASSERT_EQ(at, produced < codes.size() ? codes[produced].at : bytes.size()) << where;
        // It stops no more than a group of eight bytes and a code before the
        // first other code, the end of the bytes or the end of the room.
        std::size_t limit = bytes.size() >= 17 ? bytes.size() - 17 : 0;
        if (other != Other::None) limit = std::min(limit, codes[other_at].at);
        if (n - 8 < codes.size()) limit = std::min(limit, codes[n - 8].at);
        EXPECT_GE(at + 9, limit) << where;
        // (Counted where the other code came first: the reader stopped at it.)
        stopped_at_other += other != Other::None && produced <= other_at && codes[other_at].at < at + 10 &&
                            codes[other_at].at + 17 < bytes.size() && other_at + 8 < n;
    }
    EXPECT_GT(stopped_at_other, 1000u);
}

// Short token codes with a raw code (its four payload bytes after it) at
// each sample `raw_every` apart, the last of them, at `bad_raw`, with a
// non-finite payload unless bad_raw is past the end. Expected: each
// sample's value as the general reader stores it, raw or not.
std::vector<std::uint8_t> raw_stream(std::mt19937& rng, std::size_t codes, std::size_t raw_every, std::size_t bad_raw,
                                     std::int32_t scale, std::vector<std::int32_t>& values, std::vector<bool>& raw,
                                     std::vector<std::size_t>& starts) {
    std::vector<std::uint8_t> bytes;
    std::uniform_int_distribution<int> kind(0, 2), one(3, 127), low(0, 127), high(1, 127);
    std::uniform_int_distribution<std::uint32_t> finite(0, 0x7F7FFFFFu);
    for (std::size_t c = 0; c < codes; ++c) {
        starts.push_back(bytes.size());
        if (c % raw_every == raw_every - 1 || c == bad_raw) {
            // A finite float of either sign, or an infinity or NaN.
            const std::uint32_t bits = c == bad_raw ? 0x7F800000u | (rng() & 0x807FFFFFu)
                                                    : finite(rng) | (rng() & 0x80000000u);
            bytes.push_back(1);
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
            values.push_back(static_cast<std::int32_t>(bits));
            raw.push_back(true);
            continue;
        }
        std::uint32_t value = 0;
        if (kind(rng) != 0) {
            value = static_cast<std::uint32_t>(one(rng));
            bytes.push_back(static_cast<std::uint8_t>(value));
        } else {
            const auto b0 = static_cast<std::uint8_t>(0x80 | low(rng));
            const auto b1 = static_cast<std::uint8_t>(high(rng));
            bytes.insert(bytes.end(), {b0, b1});
            value = (b0 & 0x7Fu) | (std::uint32_t{b1} << 7);
        }
        values.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(unzigzag(value - 3)) *
                                                   static_cast<std::uint32_t>(scale)));
        raw.push_back(false);
    }
    starts.push_back(bytes.size());
    return bytes;
}

TEST(ShortCodes, ReadRawCodesAmongThemAsTheGeneralReaderDoes) {
    if (!avx2_decoding_enabled()) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(135);
    // Raw codes every few samples (where the wide steps never get going),
    // now and then (where they start again between them), and one with an
    // infinity or NaN, which the reader leaves to the general one.
    struct Case {
        std::size_t raw_every;
        bool bad_raw;
    };
    const Case cases[] = {{2, false}, {3, false}, {7, false}, {40, false}, {5, true}, {60, true}};
    const std::int32_t scales[] = {1, 3};
    for (int trial = 0; trial < 1200; ++trial) {
        const Case c = cases[trial % 6];
        const std::int32_t scale = scales[trial / 6 % 2];
        const std::size_t count = 40 + static_cast<std::size_t>(rng() % 400);
        const std::size_t bad_at = c.bad_raw ? static_cast<std::size_t>(rng() % count) : count;
        std::vector<std::int32_t> values;
        std::vector<bool> raw;
        std::vector<std::size_t> starts;
        const std::vector<std::uint8_t> bytes = raw_stream(rng, count, c.raw_every, bad_at, scale, values, raw, starts);
        const std::uint32_t n = static_cast<std::uint32_t>(count);
        constexpr std::int32_t kGuard = 0x5EED;
        std::vector<std::int32_t> out(n, kGuard);
        std::vector<std::uint8_t> kinds(n, 0);
        RawEscapes raws{kinds.data(), 0};
        std::size_t at = 0;
        std::uint32_t produced = 0;
        short_codes_avx2(bytes.data(), bytes.size(), scale, out.data(), n, at, produced, &raws);
        const std::string where = "trial " + std::to_string(trial);
        ASSERT_LE(produced, n) << where;
        ASSERT_EQ(at, starts[produced]) << where;
        // Never past the raw code it cannot read, and to within a group of
        // eight bytes and a raw code of it or of the end.
        ASSERT_LE(produced, bad_at) << where;
        const std::size_t limit = std::min(starts[std::min<std::size_t>(bad_at, n - 8)],
                                           bytes.size() >= 17 ? bytes.size() - 17 : 0);
        EXPECT_GE(at + 13, limit) << where;
        std::uint32_t raw_count = 0;
        for (std::uint32_t i = 0; i < produced; ++i) {
            ASSERT_EQ(out[i], values[i]) << where << " sample " << i;
            ASSERT_EQ(kinds[i], raw[i] ? 1 : 0) << where << " sample " << i;
            raw_count += raw[i];
        }
        for (std::uint32_t i = produced; i < n; ++i) ASSERT_EQ(kinds[i], 0) << where << " sample " << i;
        ASSERT_EQ(raws.count, raw_count) << where;
    }
}

TEST(ShortCodes, ReadRunsAmongThemAsTheGeneralReaderDoes) {
    if (!avx2_decoding_enabled()) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(357);
    const std::int32_t scales[] = {1, 3, 1 << 16};
    for (const testing::RunPattern& pattern : testing::kRunPatterns)
        for (int trial = 0; trial < 60; ++trial) {
            const std::int32_t scale = scales[trial % 3];
            const std::string where = std::string(pattern.what) + ", trial " + std::to_string(trial);
            const std::uint32_t n = 400 + static_cast<std::uint32_t>(rng() % 1200);
            const testing::RunStream s = testing::run_stream(rng, n, pattern);
            ASSERT_EQ(s.tokens.size(), n) << where;
            // The stream is what the general reader reads, or refuses.
            const auto general = predict::unpack_residual_tokens(s.bytes, n);
            ASSERT_EQ(general.ok(), pattern.end != testing::RunEnd::RunPastEnd) << where;
            if (general) {
                ASSERT_EQ(*general, s.tokens) << where;
            }
            constexpr std::int32_t kGuard = 0x5EED;
            std::vector<std::int32_t> out(n + 24, kGuard);
            // With the layer's kinds (raw codes read) every other trial: runs
            // leave them alone either way.
            std::vector<std::uint8_t> kinds(n, 0);
            RawEscapes raws{kinds.data(), 0};
            std::size_t at = 0;
            std::uint32_t produced = 0;
            short_codes_avx2(s.bytes.data(), s.bytes.size(), scale, out.data(), n, at, produced,
                             trial % 2 == 0 ? &raws : nullptr);
            ASSERT_LE(produced, n) << where;
            ASSERT_EQ(at, s.code_at[produced]) << where;
            for (std::uint32_t i = 0; i < produced; ++i)
                ASSERT_EQ(out[i], static_cast<std::int32_t>(static_cast<std::uint32_t>(unzigzag(s.tokens[i])) *
                                                            static_cast<std::uint32_t>(scale)))
                    << where << " sample " << i;
            for (std::size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], kGuard) << where;
            ASSERT_EQ(raws.count, 0u) << where;
            ASSERT_TRUE(std::all_of(kinds.begin(), kinds.end(), [](std::uint8_t k) { return k == 0; })) << where;
            // Never into the run it must refuse; otherwise through every run
            // to within the last steps' bytes or room.
            if (pattern.end == testing::RunEnd::RunPastEnd) {
                ASSERT_LE(produced, s.bad_run_sample) << where;
            }
            const std::size_t stop = std::min(s.code_at[std::min<std::size_t>(s.bad_run_sample, n)], s.bytes.size());
            EXPECT_TRUE(stop - at <= 18 || n - produced <= 8 + 20) << where << ": stopped at byte " << at << " of "
                                                                      << stop;
        }
}

}  // namespace
}  // namespace qv::formats::height_codec::decode
