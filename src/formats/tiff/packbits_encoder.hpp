// PackBits (TIFF 6.0): runs of two to 128 equal bytes as a repeat, the rest
// as literal runs of at most 128 bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv::formats::tiff {

std::vector<std::uint8_t> encode_packbits(std::span<const std::uint8_t> input);

}  // namespace qv::formats::tiff
