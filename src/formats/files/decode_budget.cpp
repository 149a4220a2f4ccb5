/*
 * Compares an image's full decoded size with the fixed budget and words the refusal.
 */
#include "formats/files/decode_budget.hpp"

namespace qv::formats::files {

Result<void> check_decoded_size(std::string_view what, std::uint64_t width, std::uint64_t height,
                                std::uint64_t bytes_per_pixel) {
    // 128 bits: two 32-bit sides and a pixel size already pass 64.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(width) * height * bytes_per_pixel;
    // An exact fit passes. At 12 bytes per pixel, 16384x8192 needs 1610612736 bytes and fits,
    // while 16384x16384 needs 3221225472 and is refused.
    if (bytes <= kMaxDecodedImageBytes) return {};
    return unexpected(Error::upload(std::string(what) + " dimensions " + std::to_string(width) + "x" +
                                    std::to_string(height) + " exceed the decoding limit of " +
                                    std::to_string(kMaxDecodedImageBytes) + " bytes"));
}

}  // namespace qv::formats::files
