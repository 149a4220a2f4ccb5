/*
 * Pins the root that merkle_root gives for small leaf sets by rebuilding each tree by hand from
 * sha256 and pair_hash. A leaf node is the plain SHA-256 of the leaf's bytes, and a parent is the
 * SHA-256 of its two children's digests joined. Leaves are put in byte order before they are
 * paired, so the caller's list order has no effect on the root.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "repro/provenance/merkle.hpp"

namespace qv::repro::provenance {
namespace {

MerkleLeaf leaf(std::string_view text) { return MerkleLeaf(text.begin(), text.end()); }

// The left digest fills bytes 0 to 31 and the right one bytes 32 to 63, so swapping the arguments
// gives a different parent.
Digest pair_hash(const Digest& left, const Digest& right) {
    std::array<std::uint8_t, 64> bytes;
    std::copy(left.begin(), left.end(), bytes.begin());
    std::copy(right.begin(), right.end(), bytes.begin() + 32);
    return sha256(bytes);
}

TEST(MerkleRoot, EmptySetHasTheRootOfTheEmptyText) {
    EXPECT_EQ(merkle_root({}), sha256(std::string_view("quarvex.provenance.v2.empty")));
}

TEST(MerkleRoot, OneLeafIsItsHash) { EXPECT_EQ(merkle_root({leaf("a")}), sha256(std::string_view("a"))); }

TEST(MerkleRoot, LeavesAreASetInByteOrder) {
    const Digest expected = pair_hash(sha256(std::string_view("a")), sha256(std::string_view("b")));
    EXPECT_EQ(merkle_root({leaf("a"), leaf("b")}), expected);
    EXPECT_EQ(merkle_root({leaf("b"), leaf("a")}), expected);
    // A prefix sorts first; bytes compare unsigned.
    EXPECT_EQ(merkle_root({leaf("ab"), leaf("a")}),
              pair_hash(sha256(std::string_view("a")), sha256(std::string_view("ab"))));
    EXPECT_EQ(merkle_root({leaf("\xFF"), leaf("\x01")}),
              pair_hash(sha256(std::string_view("\x01")), sha256(std::string_view("\xFF"))));
}

TEST(MerkleRoot, OddLastNodeIsCarriedUpUnchanged) {
    const Digest h1 = sha256(std::string_view("a"));
    const Digest h2 = sha256(std::string_view("b"));
    const Digest h3 = sha256(std::string_view("c"));
    const Digest three = merkle_root({leaf("c"), leaf("a"), leaf("b")});
    EXPECT_EQ(three, pair_hash(pair_hash(h1, h2), h3));
    // Filling the odd place with a second c would make both roots equal; this rules that out.
    EXPECT_NE(three, merkle_root({leaf("a"), leaf("b"), leaf("c"), leaf("c")}));
}

TEST(MerkleRoot, EqualLeavesAreAllHashed) {
    const Digest h = sha256(std::string_view("a"));
    EXPECT_EQ(merkle_root({leaf("a"), leaf("a")}), pair_hash(h, h));
    // Repeated leaves are not merged although the leaves are called a set: two of "a" give a
    // parent node, one gives the bare leaf hash.
    EXPECT_NE(merkle_root({leaf("a"), leaf("a")}), merkle_root({leaf("a")}));
}

}  // namespace
}  // namespace qv::repro::provenance
