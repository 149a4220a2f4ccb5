// The standard CRC-32 (zlib's, IEEE 802.3) of a page payload, folded with
// carry-less multiplies where the CPU has them: 64 bytes a step in 128-bit
// registers (PCLMULQDQ and SSE4.1), or 128 bytes a step in 256-bit ones
// (VPCLMULQDQ and AVX2). The same value as zlib's byte tables give, several
// times faster, which the decoder feels as it checks every page before
// decoding it.
#pragma once

#include <cstdint>
#include <span>

namespace qv::formats::height_codec::format {

// zlib's crc32 of `bytes`, continuing `crc` (0 to start).
std::uint32_t crc32_tables(std::uint32_t crc, std::span<const std::uint8_t> bytes);
// The same by folding where the CPU can (else the tables).
std::uint32_t crc32_folded(std::uint32_t crc, std::span<const std::uint8_t> bytes);
bool crc32_folding_available();

// The folding routes, narrowest first: none (the tables), 128-bit lanes,
// 256-bit lanes.
enum class CrcFolding : std::uint8_t { none, lanes128, lanes256 };
// The widest route this CPU runs, the one crc32_folded takes.
CrcFolding crc32_widest_folding();
// crc32_folded on a route no wider than `widest` (nor than the CPU runs),
// so that each route can be checked against the tables.
std::uint32_t crc32_folded_up_to(CrcFolding widest, std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace qv::formats::height_codec::format
