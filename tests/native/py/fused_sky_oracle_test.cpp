// The baked fused sky against NumPy: the cosine-weighted mean luminance of
// its upper hemisphere, computed independently from the texels and the
// rows' polar angles, is 1 for clear, average and hazy skies.
#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <vector>

#include "terrain/sky/hosek_sky.hpp"
#include "trace/hybrid/fused_sky.hpp"
#include "support/build_settings.hpp"

namespace qv::py {
namespace {

namespace pyb = pybind11;

TEST(FusedSkyOracle, UpperHemisphereMeanLuminanceIsOne) {
    pyb::list path = pyb::module_::import("sys").attr("path");
    if (const std::string site = ::qv::testing::build_setting("QUARVEX_NUMPY_SITE"); !path.contains(site)) path.append(site);
    const pyb::dict scope;
    scope["np"] = pyb::module_::import("numpy");
    for (const float turbidity : {1.5f, 4.0f, 9.0f}) {
        const auto sun = trace::hybrid::render_fused::fused_sun_direction(75.0f, 25.0f);
        const auto model = trace::hybrid::render_fused::fused_sky_model(turbidity, 0.25f, sun);
        const auto state = qv::terrain::sky::hosek_rgb_sky(model.turbidity, model.ground_albedo, model.solar_elevation);
        trace::hybrid::render_fused::FusedSkyCoefficients sky;
        sky.configs = state.configs;
        sky.radiances = state.radiances;
        const std::vector<float> map = trace::hybrid::render_fused::bake_fused_sky(sky, 0.25f, sun);
        scope["texels"] = pyb::array_t<float>(map.size(), map.data());
        pyb::exec(R"(
rgb = texels.reshape(128, 256, 3).astype(np.float64)
theta = (np.arange(64) + 0.5) / 128.0 * np.pi
w = (np.cos(theta) * np.sin(theta))[:, None]
lum = rgb[:64] @ np.array([0.2126, 0.7152, 0.0722])
mean = float((lum * w).sum() / (w.sum() * 256))
)", scope);
        EXPECT_NEAR(scope["mean"].cast<double>(), 1.0, 1e-6) << "turbidity " << turbidity;
    }
}

}  // namespace
}  // namespace qv::py
