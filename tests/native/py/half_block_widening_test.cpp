// The hybrid readbacks' half-float decoding against NumPy's float16 to
// float32 widening, for every one of the 65,536 bit patterns, in an
// embedded interpreter. NumPy keeps a signalling NaN signalling; the
// decoder hands out quiet NaNs, so NaN patterns agree up to the quiet bit.
#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "trace/hybrid/half_blocks.hpp"
#include "support/build_settings.hpp"

namespace qv::py {
namespace {

namespace pyb = pybind11;

TEST(HalfBlockWidening, EveryPatternWidensAsNumpyDoes) {
    pyb::list path = pyb::module_::import("sys").attr("path");
    if (const std::string site = ::qv::testing::build_setting("QUARVEX_NUMPY_SITE"); !path.contains(site)) path.append(site);
    const pyb::module_ numpy = pyb::module_::import("numpy");
    const pyb::object patterns = numpy.attr("arange")(65536).attr("astype")(numpy.attr("uint16"));
    const pyb::array_t<std::uint32_t> widened =
        patterns.attr("view")(numpy.attr("float16")).attr("astype")(numpy.attr("float32")).attr("view")(
            numpy.attr("uint32"));
    ASSERT_EQ(widened.size(), 65536);

    std::vector<std::uint8_t> bytes(65536 * 2);
    for (std::uint32_t h = 0; h < 65536; ++h) {
        bytes[2 * h] = static_cast<std::uint8_t>(h & 0xff);
        bytes[2 * h + 1] = static_cast<std::uint8_t>(h >> 8);
    }
    // Four channels keep every half of every 8-byte block.
    const std::vector<float> decoded = trace::hybrid::render_fused::decode_f16(bytes, 4);
    ASSERT_EQ(decoded.size(), 65536u);
    int mismatches = 0;
    for (std::uint32_t h = 0; h < 65536; ++h) {
        std::uint32_t ours = 0;
        std::memcpy(&ours, &decoded[h], 4);
        const std::uint32_t theirs = widened.at(h);
        const bool nan = (h & 0x7c00) == 0x7c00 && (h & 0x03ff) != 0;
        const std::uint32_t expected = nan ? (theirs | 0x00400000u) : theirs;
        if (ours != expected && ++mismatches <= 5) ADD_FAILURE() << std::hex << h << ": " << ours << " vs " << expected;
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace qv::py
