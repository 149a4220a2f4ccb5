// The half-precision range bounds of the terrain pyramid against NumPy's
// float16, in an embedded interpreter: every stored minimum reads back at
// or below its height and every maximum at or above it, each either
// NumPy's nearest half or the neighbour one step outward from it.
#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <cstdint>
#include <vector>

#include "render/terrain_minmax/terrain_heightfield.hpp"
#include "support/build_settings.hpp"

namespace qv::py {
namespace {

namespace pyb = pybind11;

TEST(HalfBoundsOracle, StoredBoundsEncloseEveryHeightAsNumpyReadsThem) {
    pyb::list path = pyb::module_::import("sys").attr("path");
    if (const std::string site = ::qv::testing::build_setting("QUARVEX_NUMPY_SITE"); !path.contains(site)) path.append(site);
    const pyb::module_ numpy = pyb::module_::import("numpy");
    const pyb::dict scope;
    scope["np"] = numpy;
    pyb::exec(R"(
rng = np.random.default_rng(20261230)
heights = np.concatenate([
    rng.uniform(-65504.0, 65504.0, 20000),
    rng.uniform(-2.0, 2.0, 20000),
    rng.uniform(-1e-4, 1e-4, 5000),
    np.array([0.1, -0.1, 0.0, -0.0, 65504.0, -65504.0, 1e-10, -1e-10]),
]).astype(np.float32)
)", scope);
    const auto heights = scope["heights"].cast<pyb::array_t<float>>();
    std::vector<std::uint16_t> lows(heights.size());
    std::vector<std::uint16_t> highs(heights.size());
    for (pyb::ssize_t i = 0; i < heights.size(); ++i) {
        lows[i] = render::terrain_minmax::half_lower_bound(heights.at(i));
        highs[i] = render::terrain_minmax::half_upper_bound(heights.at(i));
    }
    scope["lows"] = pyb::array_t<std::uint16_t>(lows.size(), lows.data());
    scope["highs"] = pyb::array_t<std::uint16_t>(highs.size(), highs.data());
    pyb::exec(R"(
low = lows.view(np.float16)
high = highs.view(np.float16)
nearest = heights.astype(np.float16)
below = np.nextafter(nearest, np.float16(-np.inf))
above = np.nextafter(nearest, np.float16(np.inf))
encloses = int(np.sum((low.astype(np.float32) <= heights) & (high.astype(np.float32) >= heights)))
tight_low = int(np.sum((low == nearest) | (low == below)))
tight_high = int(np.sum((high == nearest) | (high == above)))
tenth = (float(low[-8]), float(high[-8]))
)", scope);
    const int count = static_cast<int>(heights.size());
    EXPECT_EQ(scope["encloses"].cast<int>(), count);
    EXPECT_EQ(scope["tight_low"].cast<int>(), count);
    EXPECT_EQ(scope["tight_high"].cast<int>(), count);
    const auto tenth = scope["tenth"].cast<std::pair<double, double>>();
    EXPECT_LT(tenth.first, tenth.second);
}

}  // namespace
}  // namespace qv::py
