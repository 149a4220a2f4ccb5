// Test builds only: `_adjudication_pair_for_test(width, height, spp,
// certificate=None, cache=None)` runs the adjudication pair through the
// public render's own flow (within a test size bound) and returns
// (pt_rgba, raster_rgba, meta);
// `_adjudication_pair_hdr_for_test()` returns the linear images the last such
// call resolved (pt, raster, and the raster side's supersampled forward
// pixels, float32 (h, w, 4) arrays), so that the tests can check the tone
// map and the downsample against their own evaluation;
// `_adjudication_faults_for_test(single_iteration=False,
// skip_spatial_pass=False, flat_sphere=None, nan_sun_intensity=False,
// rougher_sphere=None)` arms the wavefront frame faults and the raster
// side's scene faults for the whole process (a call with no arguments
// disarms them all), so that the pair's failures and its key can be seen
// from Python. A release module (QUARVEX_TEST_HOOKS off) has none of them.
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/path_tracing/adjudication_pair_call.hpp"
#include "trace/adjudication/adjudication_pair.hpp"
#include "trace/adjudication/production_raster.hpp"
#include "trace/adjudication/scene_faults.hpp"
#include "trace/scheduler/failpoints.hpp"

#endif

namespace qv::py::path_tracing {

#ifdef QUARVEX_TEST_HOOKS

namespace {

namespace pair_body = trace::adjudication::adjudication_pair;

// One frame per sample on a small image keeps a test call bounded.
constexpr std::uint32_t kPairTestMaxSide = 1024;
constexpr std::uint32_t kPairTestMaxSpp = 4096;

struct PairHdrImages {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> pt;
    std::vector<float> raster;
    std::vector<float> supersampled;
};

std::mutex pair_hdr_mutex;
std::optional<PairHdrImages> last_pair_hdr;

pyb::array_t<float> adjudication_float_array(const std::vector<float>& values, std::uint32_t width,
                                             std::uint32_t height) {
    pyb::array_t<float> out({pyb::ssize_t(height), pyb::ssize_t(width), pyb::ssize_t(4)});
    std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(float));
    return out;
}

pyb::object adjudication_pair_for_test(const pyb::object& width_value, const pyb::object& height_value,
                                       const pyb::object& spp_value, const pyb::object& certificate,
                                       const pyb::object& cache) {
    const std::uint32_t width = u32_argument(width_value, "width");
    const std::uint32_t height = u32_argument(height_value, "height");
    const std::uint32_t spp = u32_argument(spp_value, "spp");
    if (width > kPairTestMaxSide || height > kPairTestMaxSide || spp > kPairTestMaxSpp)
        raise_exception(PyExc_ValueError, "_adjudication_pair_for_test takes at most " +
                                              std::to_string(kPairTestMaxSide) + " pixels a side and " +
                                              std::to_string(kPairTestMaxSpp) + " samples");
    return adjudication_pair_call(width, height, spp, certificate, cache,
                                  [&](const pair_body::AdjudicationPair& pair) {
                                      std::lock_guard lock(pair_hdr_mutex);
                                      last_pair_hdr = PairHdrImages{width,       height,         pair.pt_hdr,
                                                                    pair.raster_hdr, pair.raster_supersampled};
                                  });
}

pyb::tuple adjudication_pair_hdr_for_test() {
    std::lock_guard lock(pair_hdr_mutex);
    if (!last_pair_hdr) raise_exception(PyExc_RuntimeError, "no adjudication pair has been rendered");
    const PairHdrImages& images = *last_pair_hdr;
    return pyb::make_tuple(
        adjudication_float_array(images.pt, images.width, images.height),
        adjudication_float_array(images.raster, images.width, images.height),
        adjudication_float_array(images.supersampled, images.width * trace::adjudication::production_raster::kSupersampling,
                                 images.height * trace::adjudication::production_raster::kSupersampling));
}

std::optional<std::uint32_t> adjudication_sphere_argument(const pyb::object& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    const std::uint32_t index = u32_argument(value, name);
    if (index > 2) raise_exception(PyExc_ValueError, std::string(name) + " must be 0, 1 or 2");
    return index;
}

void adjudication_faults_for_test(const pyb::object& single_iteration, const pyb::object& skip_spatial_pass,
                                  const pyb::object& flat_sphere, const pyb::object& nan_sun_intensity,
                                  const pyb::object& rougher_sphere) {
    const trace::scheduler::failpoints::FrameFaults frame{bool_argument(single_iteration, "single_iteration"),
                                                     bool_argument(skip_spatial_pass, "skip_spatial_pass")};
    const pair_body::failpoints::SceneFaults scene{adjudication_sphere_argument(flat_sphere, "flat_sphere"),
                                                   bool_argument(nan_sun_intensity, "nan_sun_intensity"),
                                                   adjudication_sphere_argument(rougher_sphere, "rougher_sphere")};
    trace::scheduler::failpoints::arm(frame);
    pair_body::failpoints::arm_scene_faults(scene);
}

}  // namespace

#endif

void contribute_adjudication_pair_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_adjudication_pair_for_test", "width, height, spp, certificate=None, cache=None",
                 &adjudication_pair_for_test, pyb::arg("width"), pyb::arg("height"), pyb::arg("spp"),
                 pyb::arg("certificate") = pyb::none(), pyb::arg("cache") = pyb::none());
    add_function(catalog, "_adjudication_pair_hdr_for_test", "", &adjudication_pair_hdr_for_test);
    add_function(catalog, "_adjudication_faults_for_test",
                 "single_iteration=False, skip_spatial_pass=False, flat_sphere=None, nan_sun_intensity=False, "
                 "rougher_sphere=None",
                 &adjudication_faults_for_test, pyb::arg("single_iteration") = false,
                 pyb::arg("skip_spatial_pass") = false, pyb::arg("flat_sphere") = pyb::none(),
                 pyb::arg("nan_sun_intensity") = false, pyb::arg("rougher_sphere") = pyb::none());
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::path_tracing
