// `shader_report(mode=None)`: the proof report of the engine's shaders as
// Python objects (through the standard json module, so every object keeps
// the report's key order). `_shader_report_for_test(mode=None, today=None,
// ledger_text=None)`, in test builds only (QUARVEX_TEST_HOOKS): the same
// with the day of the expiry checks ("YYYY-MM-DD") and the ledger text
// given by the test. The interpreter
// lock is held for the whole run. The containment sampling runs its device
// half on the process context's device; without one that half is not run.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "gpu/context/gpu_context.hpp"
#include "gpu/determinism/helper_dispatch.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "shaders/shader_report.hpp"
#ifdef QUARVEX_TEST_HOOKS
#include "shader_check/contract/expiry.hpp"
#endif

namespace qv::py::shader_check {

namespace {

qv::shader_check::verify::DeviceDispatch context_dispatch() {
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return {};
    const gpu::context::GpuContext* context = ctx.value();
    return [context](std::string_view kernel, std::string_view entry_point, std::span<const std::uint8_t> input,
                     std::uint64_t output_bytes, std::uint32_t workgroups) {
        return gpu::determinism::run_helper_dispatch_on(context->device(), context->queue(), kernel, entry_point, input,
                                                   output_bytes, workgroups);
    };
}

pyb::object shader_report_object(qv::shaders::proof::ShaderReportOptions options) {
    options.device_dispatch = context_dispatch();
    auto report = qv::shaders::proof::shader_report(options);
    if (!report) raise_exception(PyExc_RuntimeError, qv::shaders::proof::report_error_text(report.error()));
    std::string text;
    try {
        text = report.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        raise_exception(PyExc_RuntimeError, e.what());
    }
    return pyb::module_::import("json").attr("loads")(pyb::str(text));
}

pyb::object shader_report_for_python(const pyb::object& mode) {
    qv::shaders::proof::ShaderReportOptions options;
    options.mode = optional_text_argument(mode, "mode");
    return shader_report_object(options);
}

#ifdef QUARVEX_TEST_HOOKS
pyb::object shader_report_for_test(const pyb::object& mode, const pyb::object& today, const pyb::object& ledger_text) {
    qv::shaders::proof::ShaderReportOptions options;
    options.mode = optional_text_argument(mode, "mode");
    if (const std::optional<std::string> date = optional_text_argument(today, "today")) {
        auto day = qv::shader_check::contract::iso_date_day(*date);
        if (!day) raise_exception(PyExc_ValueError, "today: " + day.error().message);
        options.today = day.value();
    }
    options.ledger_text = optional_text_argument(ledger_text, "ledger_text");
    return shader_report_object(options);
}
#endif

}  // namespace

void contribute_shader_report_binding(BindingCatalog& catalog) {
    add_function(catalog, "shader_report", "mode=None", &shader_report_for_python, pyb::arg("mode") = pyb::none());
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_shader_report_for_test", "mode=None, today=None, ledger_text=None", &shader_report_for_test,
                 pyb::arg("mode") = pyb::none(), pyb::arg("today") = pyb::none(),
                 pyb::arg("ledger_text") = pyb::none());
#endif
}

}  // namespace qv::py::shader_check
