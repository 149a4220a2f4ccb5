/*
 * Compares SHA-256 digests with published values, from empty input to a million bytes, and checks
 * the hex writer on its own. Text and byte input must give the same digest.
 */
#include "foundation/crypto/sha256.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::foundation::crypto {
namespace {

// The name becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
struct KnownDigest {
    std::string name;
    std::string input;
    std::string hex;
};

// GoogleTest finds this by argument lookup and prints the name instead of the whole input, which
// may be a million characters.
void PrintTo(const KnownDigest& digest, std::ostream* out) { *out << digest.name; }

class Sha256Known : public ::testing::TestWithParam<KnownDigest> {};

TEST_P(Sha256Known, MatchesThePublishedDigest) {
    EXPECT_EQ(to_hex(sha256(GetParam().input)), GetParam().hex);
    EXPECT_EQ(sha256_hex(GetParam().input), GetParam().hex);
}

// FIPS 180-2 examples and the empty text.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Sha256Known,
    ::testing::Values(
        KnownDigest{"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        KnownDigest{"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        KnownDigest{"two_blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                    "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        KnownDigest{"million_a", std::string(1000000, 'a'),
                    "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const auto& info) { return info.param.name; });

TEST(Sha256, BytesAndTextOfTheSameContentAgree) {
    const std::vector<std::uint8_t> bytes{'a', 'b', 'c', 0x00, 0xff};
    // The explicit length is needed: without it the view would stop at the NUL, after 3 of the 5
    // bytes.
    EXPECT_EQ(sha256(bytes), sha256(std::string_view("abc\0\xff", 5)));
}

TEST(ToHex, WritesTwoLowerCaseDigitsPerByteHighNibbleFirst) {
    // 0x0f shows that a leading zero is kept, and 0x5c gives "5c", not "c5", which fixes the
    // nibble order.
    const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa0, 0xff, 0x5c};
    EXPECT_EQ(to_hex(bytes), "000fa0ff5c");
    EXPECT_EQ(to_hex({}), "");
}

}  // namespace
}  // namespace qv::foundation::crypto
