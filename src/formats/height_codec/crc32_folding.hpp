// The standard CRC-32 (zlib's, IEEE 802.3) of a page payload, folded 64 bytes
// at a time with carry-less multiplies where the CPU has them (PCLMULQDQ and
// SSE4.1): the same value as zlib's byte tables give, several times faster,
// which the decoder feels as it checks every page before decoding it.
#pragma once

#include <cstdint>
#include <span>

namespace qv::formats::height_codec::format {

// zlib's crc32 of `bytes`, continuing `crc` (0 to start).
std::uint32_t crc32_tables(std::uint32_t crc, std::span<const std::uint8_t> bytes);
// The same by folding where the CPU can (else the tables).
std::uint32_t crc32_folded(std::uint32_t crc, std::span<const std::uint8_t> bytes);
bool crc32_folding_available();

}  // namespace qv::formats::height_codec::format
