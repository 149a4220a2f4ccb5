// Test builds only: `_det_helper_dispatch_for_test(kernel, entry_point,
// input, output_bytes, workgroups)` runs a test kernel, appended to the
// determinism include, once on the process context's device and returns the
// output buffer's bytes. The tests check the include's helpers against a
// float64 oracle with it, and compare its bytes across back-ends. Built into
// the module only when the build compiles the tests (QUARVEX_TEST_HOOKS).
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <string>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "gpu/determinism/helper_dispatch.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/released_gil.hpp"

#endif

namespace qv::py::diagnostics {

#ifdef QUARVEX_TEST_HOOKS

namespace {

pyb::bytes det_helper_dispatch_for_test(const pyb::object& kernel_value, const pyb::object& entry_value,
                                        const pyb::object& input_value, const pyb::object& output_value,
                                        const pyb::object& workgroups_value) {
    const std::string kernel = text_argument(kernel_value, "kernel");
    const std::string entry_point = text_argument(entry_value, "entry_point");
    const std::span<const std::uint8_t> input = exact_bytes_argument(input_value, "input");
    const std::uint64_t output_bytes = u64_argument(output_value, "output_bytes");
    const std::uint32_t workgroups = u32_argument(workgroups_value, "workgroups");
    const auto* ctx = unwrap(gpu::context::try_ctx());
    Result<std::vector<std::uint8_t>> bytes = [&] {
        const ReleasedGil released;
        return gpu::determinism::run_helper_dispatch_on(ctx->device(), ctx->queue(), kernel, entry_point, input,
                                                   output_bytes, workgroups);
    }();
    const std::vector<std::uint8_t> out = unwrap(std::move(bytes));
    return pyb::bytes(reinterpret_cast<const char*>(out.data()), out.size());
}

}  // namespace

#endif

void contribute_det_helper_dispatch_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_det_helper_dispatch_for_test", "kernel, entry_point, input, output_bytes, workgroups",
                 &det_helper_dispatch_for_test, pyb::arg("kernel"), pyb::arg("entry_point"), pyb::arg("input"),
                 pyb::arg("output_bytes"), pyb::arg("workgroups"));
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::diagnostics
