// The most memory one decoded environment image may take. A header is only
// a claim: a file of a few megabytes can declare an image of any size, and
// one whose pixels compress well (deflate reaches about 1000:1) backs even
// enormous claims. The readers therefore refuse, before reserving anything,
// an image whose decoded float RGB pixels would pass this budget. 2 GiB
// holds a 16384 x 8192 environment map (1.5 GiB of floats).
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::formats::files {

inline constexpr std::uint64_t kMaxDecodedImageBytes = std::uint64_t{2} << 30;

// Nothing when width x height pixels of `bytes_per_pixel` fit the budget;
// otherwise the Upload error "<what> dimensions WxH exceed the decoding
// limit of 2147483648 bytes".
Result<void> check_decoded_size(std::string_view what, std::uint64_t width, std::uint64_t height,
                                std::uint64_t bytes_per_pixel);

}  // namespace qv::formats::files
