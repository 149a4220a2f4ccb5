/*
 * Pins siphash13 to fixed values, with the default key and with a counting key, and pins the bytes
 * that KeyStream lays out before hashing. A stream is built by chained calls and finish() hashes
 * what bytes() shows, so any change of layout changes each key made from it.
 */
#include "foundation/crypto/siphash.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string_view>
#include <vector>

namespace {

using qv::foundation::crypto::KeyStream;
using qv::foundation::crypto::siphash13;

std::vector<std::uint8_t> counting_bytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

TEST(SipHash13, MatchesReferenceValues) {
    EXPECT_EQ(siphash13({}), 0xd1fba762150c532cull);
    EXPECT_EQ(siphash13(counting_bytes(15)), 0xf30eb725bb91c9eaull);
    qv::foundation::crypto::SipKey key{};
    std::iota(key.begin(), key.end(), std::uint8_t{0});
    EXPECT_EQ(siphash13(counting_bytes(15), key), 0xd320d86d2a519956ull);
    const std::string_view text = "quarvex terrain probes";
    EXPECT_EQ(siphash13({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0x9231d76129aa385full);
}

TEST(SipHash13, KeyStreamEncodesFieldsLittleEndian) {
    KeyStream s;
    // An absent float is eight zero bytes and nothing more; a present one is an eight-byte 1 and
    // then its four bytes.
    s.u32(0x01020304).f32(1.0f).optional_f32(std::nullopt).optional_f32(2.0f).text("ab");
    const std::vector<std::uint8_t> expected{0x04, 0x03, 0x02, 0x01,                    // u32
                                             0x00, 0x00, 0x80, 0x3f,                    // 1.0f
                                             0, 0, 0, 0, 0, 0, 0, 0,                    // absent
                                             1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x40,  // present 2.0f
                                             'a', 'b', 0xFF};
    EXPECT_EQ(std::vector<std::uint8_t>(s.bytes().begin(), s.bytes().end()), expected);
    EXPECT_EQ(s.finish(), siphash13(expected));
}

// Without the closing 0xFF both chains would hash the bytes "abc". With it they are "ab" FF "c" FF
// and "a" FF "bc" FF.
TEST(SipHash13, TextTerminatorSeparatesNeighbouringTexts) {
    EXPECT_NE(KeyStream().text("ab").text("c").finish(), KeyStream().text("a").text("bc").finish());
}

}  // namespace
