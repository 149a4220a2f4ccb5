// Little-endian loads and stores: the low byte comes first for every width,
// a span read that would run past the end (or start past it, or wrap the
// offset arithmetic) yields nothing instead of touching memory, and stores
// and appends write the bytes the loads read back.
#include "foundation/util/le_bytes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace qv::foundation::util {
namespace {

constexpr std::array<std::uint8_t, 9> kBytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFF};

TEST(LeBytes, LoadsPutTheLowByteFirst) {
    EXPECT_EQ(load_le<std::uint16_t>(kBytes.data()), 0x2301u);
    EXPECT_EQ(load_le<std::uint32_t>(kBytes.data()), 0x67452301u);
    EXPECT_EQ(load_le<std::uint64_t>(kBytes.data()), 0xEFCDAB8967452301ull);
    // The same values when the compiler evaluates the load.
    static_assert(load_le<std::uint32_t>(kBytes.data() + 5) == 0xFFEFCDABu);
    static_assert(load_le<std::uint64_t>(kBytes.data() + 1) == 0xFFEFCDAB89674523ull);
    // High bytes with the top bit set must not sign-extend into the result.
    EXPECT_EQ(load_le<std::uint32_t>(kBytes.data() + 5), 0xFFEFCDABu);
    const std::array<std::uint8_t, 4> one{0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(load_le_f32(one.data()), 1.0f);
}

TEST(LeBytes, SpanReadsRefuseValuesThatRunPastTheEnd) {
    const std::span<const std::uint8_t> bytes(kBytes);
    struct Case {
        std::size_t at;
        std::optional<std::uint32_t> u32;
        std::optional<std::uint64_t> u64;
    };
    const Case cases[] = {
        {0, 0x67452301u, 0xEFCDAB8967452301ull},
        {1, 0x89674523u, 0xFFEFCDAB89674523ull},  // the last byte is the u64's last
        {5, 0xFFEFCDABu, std::nullopt},           // the u32 ends exactly at the end
        {6, std::nullopt, std::nullopt},
        {9, std::nullopt, std::nullopt},          // starts at the end
        {10, std::nullopt, std::nullopt},         // starts past the end
        {std::numeric_limits<std::size_t>::max() - 1, std::nullopt, std::nullopt},  // at + size wraps
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_le<std::uint32_t>(bytes, c.at), c.u32) << "at " << c.at;
        EXPECT_EQ(read_le<std::uint64_t>(bytes, c.at), c.u64) << "at " << c.at;
    }
    EXPECT_EQ(read_le<std::uint16_t>(bytes, 7), 0xFFEFu);
    EXPECT_EQ(read_le<std::uint16_t>(std::span<const std::uint8_t>{}, 0), std::nullopt);
}

TEST(LeBytes, StoresAndAppendsWriteWhatLoadsRead) {
    std::array<std::uint8_t, 8> out{};
    store_le<std::uint64_t>(out.data(), 0xEFCDAB8967452301ull);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), kBytes.begin()));
    store_le_f32(out.data(), -2.5f);
    EXPECT_EQ(load_le_f32(out.data()), -2.5f);

    std::vector<std::uint8_t> appended;
    append_le<std::uint16_t>(appended, 0x2301);
    append_le<std::uint32_t>(appended, 0xAB896745u);
    append_le<std::uint8_t>(appended, 0xCD);
    EXPECT_EQ(appended, std::vector<std::uint8_t>(kBytes.begin(), kBytes.begin() + 7));
}

}  // namespace
}  // namespace qv::foundation::util
