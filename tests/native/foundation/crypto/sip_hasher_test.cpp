// The incremental SipHash-1-3 hasher: pieces or whole, the same value as
// the one-shot hash of the same bytes under zero keys.
#include "foundation/crypto/sip_hasher.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/crypto/siphash.hpp"

namespace qv::foundation::crypto {
namespace {

TEST(SipHasher13, PiecesOrWholeEqualTheOneShotHash) {
    // The lengths stand around the hash's eight-byte word: nothing, one byte short of a word,
    // exactly one word, and four words with five bytes left over.
    for (const std::size_t length : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{37}}) {
        std::vector<std::uint8_t> bytes(length);
        // The largest value is 36 * 7 + 1 = 253, so the cast never wraps.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
        SipHasher13 whole;
        whole.write(bytes);
        EXPECT_EQ(whole.finish(), siphash13(bytes)) << length;
        // The cuts below lie at 3 and 14, so a text must reach 14 bytes; only 37 does, as pieces
        // of 3, 11 and 23.
        if (length < 14) continue;
        SipHasher13 pieces;
        pieces.write(std::span(bytes).first(3));
        pieces.write(std::span(bytes).subspan(3, 11));
        pieces.write(std::span(bytes).subspan(14));
        // This finishes `whole` a second time, so finish() must leave the hasher's value as it
        // was.
        EXPECT_EQ(pieces.finish(), whole.finish());
        SipHasher13 shorter;
        shorter.write(std::span(bytes).first(length - 1));
        EXPECT_NE(shorter.finish(), whole.finish());
    }
}

TEST(SipHasher13, FieldsAreLittleEndianBytes) {
    SipHasher13 fields;
    fields.write_u32(0x04030201u);
    fields.write_f32(1.0f);
    EXPECT_EQ(fields.finish(), siphash13(std::vector<std::uint8_t>{1, 2, 3, 4, 0x00, 0x00, 0x80, 0x3f}));
}

}  // namespace
}  // namespace qv::foundation::crypto
