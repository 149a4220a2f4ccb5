#include "formats/tiff/packbits_encoder.hpp"

#include <algorithm>

namespace qv::formats::tiff {

std::vector<std::uint8_t> encode_packbits(std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> out;
    out.reserve(input.size() + input.size() / 128 + 1);
    std::size_t i = 0;
    while (i < input.size()) {
        // Length of the run of equal bytes starting here, at most 128.
        std::size_t run = 1;
        while (run < 128 && i + run < input.size() && input[i + run] == input[i]) ++run;
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(257 - run));  // -(run - 1) as a signed byte
            out.push_back(input[i]);
            i += run;
            continue;
        }
        // A literal run up to the next pair of equal bytes.
        const std::size_t start = i;
        std::size_t end = i + 1;
        while (end < input.size() && end - start < 128 &&
               !(end + 1 < input.size() && input[end] == input[end + 1])) {
            ++end;
        }
        out.push_back(static_cast<std::uint8_t>(end - start - 1));
        out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(start),
                   input.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
    }
    return out;
}

}  // namespace qv::formats::tiff
