// Test builds only: `_adjudication_pt_reference_for_test(width, height, spp)`
// renders the adjudication scene's path-traced reference on the process
// device and returns its HDR image as a float32 (height, width, 4) array,
// so that the tests can hold it against independent integrators before the
// adjudication pair exists. A release module (QUARVEX_TEST_HOOKS off) has no
// such function.
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <cstring>
#include <string>

#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "trace/adjudication/pt_reference.hpp"

#endif

namespace qv::py::path_tracing {

#ifdef QUARVEX_TEST_HOOKS

namespace {

// One frame per sample on a small image keeps a test call bounded.
constexpr std::uint32_t kPtReferenceTestMaxSide = 1024;
constexpr std::uint32_t kPtReferenceTestMaxSpp = 4096;

pyb::array adjudication_pt_reference_for_test(const pyb::object& width_value, const pyb::object& height_value,
                                              const pyb::object& spp_value) {
    const std::uint32_t width = u32_argument(width_value, "width");
    const std::uint32_t height = u32_argument(height_value, "height");
    const std::uint32_t spp = u32_argument(spp_value, "spp");
    if (width == 0 || height == 0 || spp == 0)
        raise_exception(PyExc_ValueError, "_adjudication_pt_reference_for_test requires width > 0, height > 0, spp > 0");
    if (width > kPtReferenceTestMaxSide || height > kPtReferenceTestMaxSide || spp > kPtReferenceTestMaxSpp)
        raise_exception(PyExc_ValueError, "_adjudication_pt_reference_for_test takes at most " +
                                              std::to_string(kPtReferenceTestMaxSide) + " pixels a side and " +
                                              std::to_string(kPtReferenceTestMaxSpp) + " samples");
    const gpu::context::GpuContext& ctx = *unwrap(gpu::context::try_ctx());
    auto image = unwrap(trace::adjudication::render_pt_reference(ctx.device(), ctx.queue(),
                                                          trace::adjudication::reference_scene::adjudication_scene(), width,
                                                          height, spp, nullptr));
    pyb::array_t<float> out({pyb::ssize_t(height), pyb::ssize_t(width), pyb::ssize_t(4)});
    std::memcpy(out.mutable_data(), image.rgba.data(), image.rgba.size() * sizeof(float));
    return out;
}

}  // namespace

#endif

void contribute_adjudication_reference_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_adjudication_pt_reference_for_test", "width, height, spp",
                 &adjudication_pt_reference_for_test, pyb::arg("width"), pyb::arg("height"), pyb::arg("spp"));
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::path_tracing
