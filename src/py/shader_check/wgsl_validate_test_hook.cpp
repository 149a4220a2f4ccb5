// Test builds only: `_wgsl_validate_for_test(source)` parses, lowers and
// validates WGSL text with the engine's front end and returns the entry
// points as (name, stage) in module order and the functions' names, or the
// first error as "<line>:<column>: <message>". Built into the module only
// when the build compiles the tests (QUARVEX_TEST_HOOKS).
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <string>
#include <utility>
#include <vector>

#include "py/arguments.hpp"
#include "py/released_gil.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"
#include "shader_check/wgsl/validate.hpp"

#endif

namespace qv::py::shader_check {

#ifdef QUARVEX_TEST_HOOKS

namespace {

pyb::dict wgsl_validate_for_test(const pyb::object& source_value) {
    const std::string source = text_argument(source_value, "source");
    std::string error;
    std::vector<std::pair<std::string, std::string>> entry_points;
    std::vector<std::string> functions;
    {
        const ReleasedGil released;
        auto tree = qv::shader_check::wgsl::parse(source);
        auto module = tree ? qv::shader_check::wgsl::lower_module(*tree) : Result<qv::shader_check::wgsl::Module, qv::shader_check::wgsl::ParseError>(unexpected(tree.error()));
        auto info = module ? qv::shader_check::wgsl::validate_module(*module)
                           : Result<qv::shader_check::wgsl::ModuleInfo, qv::shader_check::wgsl::ParseError>(unexpected(module.error()));
        if (!info) {
            error = qv::shader_check::wgsl::describe(source, info.error());
        } else {
            for (const qv::shader_check::wgsl::EntryPointInfo& e : info->entry_points)
                entry_points.emplace_back(e.name, std::string(qv::shader_check::wgsl::shader_stage_name(e.stage)));
            for (const qv::shader_check::wgsl::Function& f : module->functions) functions.push_back(f.name);
        }
    }
    pyb::dict out;
    out["ok"] = error.empty();
    if (!error.empty()) {
        out["error"] = error;
        return out;
    }
    pyb::list entries;
    for (const auto& [name, stage] : entry_points) entries.append(pyb::make_tuple(name, stage));
    pyb::list names;
    for (const std::string& name : functions) names.append(name);
    out["entry_points"] = entries;
    out["functions"] = names;
    return out;
}

}  // namespace

#endif

void contribute_wgsl_validate_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_wgsl_validate_for_test", "source", &wgsl_validate_for_test, pyb::arg("source"));
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::shader_check
