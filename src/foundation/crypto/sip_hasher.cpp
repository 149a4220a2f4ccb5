/*
 * Hashes a stream of bytes to 64 bits with SipHash-1-3, eight bytes at a time. Between writes,
 * fewer than eight unprocessed bytes wait in the tail, so the result depends on the bytes and not
 * on how they were split across calls. The typed writers reduce their value to bytes and go
 * through the same path.
 */
#include "foundation/crypto/sip_hasher.hpp"

#include <bit>

#include "foundation/util/le_bytes.hpp"

namespace qv::foundation::crypto {

namespace {

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

// One message block through the state (kept in locals by the caller).
inline void compress_block(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3,
                           std::uint64_t block) noexcept {
    v3 ^= block;
    sip_round(v0, v1, v2, v3);
    v0 ^= block;
}

}  // namespace

void SipHasher13::compress(std::uint64_t block) noexcept { compress_block(v0_, v1_, v2_, v3_, block); }

void SipHasher13::write(std::span<const std::uint8_t> bytes) noexcept {
    length_ += bytes.size();
    std::size_t i = 0;
    // Completes a word left partial by an earlier write. With three bytes pending, the next byte
    // lands in bits 24 to 31, and five bytes finish the word. Afterwards either the tail is empty
    // or the input is used up, so the block loop below never starts in the middle of a word.
    while (tail_bytes_ != 0 && i < bytes.size()) {
        tail_ |= std::uint64_t{bytes[i++]} << (8 * tail_bytes_);
        if (++tail_bytes_ == 8) {
            compress(tail_);
            tail_ = 0;
            tail_bytes_ = 0;
        }
    }
    // The state stays in registers over the whole blocks: the input bytes
    // may alias the members, which would otherwise be stored and reloaded
    // for every block.
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    for (; i + 8 <= bytes.size(); i += 8)
        compress_block(v0, v1, v2, v3, foundation::util::load_le<std::uint64_t>(bytes.data() + i));
    v0_ = v0;
    v1_ = v1;
    v2_ = v2;
    v3_ = v3;
    // At most seven bytes are left here. A 13-byte write to a fresh hasher compresses one block
    // and leaves five bytes in the tail.
    for (; i < bytes.size(); ++i) tail_ |= std::uint64_t{bytes[i]} << (8 * tail_bytes_++);
}

void SipHasher13::write_u32(std::uint32_t value) noexcept {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    write(b);
}

void SipHasher13::write_u64(std::uint64_t value) noexcept {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
    write(b);
}

void SipHasher13::write_f32(float value) noexcept { write_u32(std::bit_cast<std::uint32_t>(value)); }

std::uint64_t SipHasher13::finish() const noexcept {
    // Working on copies leaves the hasher as it was, so it can be read again or fed further.
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    // The top byte is the total length modulo 256. The tail fills at most the lower 56 bits, so
    // the two cannot overlap; after 13 bytes the top byte is 0x0d.
    const std::uint64_t block = ((length_ & 0xff) << 56) | tail_;
    v3 ^= block;
    sip_round(v0, v1, v2, v3);
    v0 ^= block;
    v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace qv::foundation::crypto
