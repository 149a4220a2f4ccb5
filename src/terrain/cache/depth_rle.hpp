// Run-length coding of 32-bit depth words, the stored form of shadow maps:
// most of a shadow map is the cleared far plane, so runs shrink it to a few
// pairs. Each pair is a run length (u32, little-endian) and the 4 bytes of
// the repeated word as they stood in the input.
#pragma once

#include <cstdint>
#include <span>

#include "terrain/cache/blobs.hpp"

namespace qv::terrain::cache {

// A run reaching this many words is closed; the next equal word starts one.
inline constexpr std::uint32_t kMaxDepthRun = 0xFFFFFFFFu;

// Fails (InvalidArgument) with "depth32 payload is not word aligned" when the
// input is not a whole number of words; empty in, empty out.
Result<Bytes> encode_depth_rle(ByteView words);

// Decodes into exactly `expected_bytes`; checks, in order: a whole number of
// pairs, no zero-length run, no run past the extent, the decoded length.
// All failures are InvalidData.
Result<Bytes> decode_depth_rle(ByteView runs, std::uint64_t expected_bytes);

// decode_depth_rle's checks alone, with its errors.
Result<void> check_depth_rle(ByteView runs, std::uint64_t expected_bytes);

// Decodes runs that passed check_depth_rle into `out`, whose size is the
// expected one; long inputs are cut into groups of runs decoded on several
// threads, each word written once.
void decode_checked_depth_rle(ByteView runs, std::span<std::uint8_t> out);

}  // namespace qv::terrain::cache
