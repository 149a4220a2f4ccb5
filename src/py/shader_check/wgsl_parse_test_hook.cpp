// Test builds only: `_wgsl_parse_for_test(source)` parses WGSL text with the
// engine's front end and returns the names of its functions and module-scope
// values in source order, or the first error as "<line>:<column>: <message>".
// Built into the module only when the build compiles the tests
// (QUARVEX_TEST_HOOKS); a release module has no such function.
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <string>

#include "py/arguments.hpp"
#include "py/released_gil.hpp"
#include "shader_check/wgsl/parser.hpp"

#endif

namespace qv::py::shader_check {

#ifdef QUARVEX_TEST_HOOKS

namespace {

pyb::dict wgsl_parse_for_test(const pyb::object& source_value) {
    const std::string source = text_argument(source_value, "source");
    auto tree = [&] {
        const ReleasedGil released;
        return qv::shader_check::wgsl::parse(source);
    }();
    pyb::dict out;
    if (!tree) {
        out["ok"] = false;
        out["error"] = qv::shader_check::wgsl::describe(source, tree.error());
        return out;
    }
    pyb::list functions;
    pyb::list globals;
    for (const qv::shader_check::wgsl::NodeId id : tree->declarations) {
        const qv::shader_check::wgsl::Node& node = tree->node(id);
        const pyb::str name(std::string(node.name));
        if (node.kind == qv::shader_check::wgsl::NodeKind::Function) functions.append(name);
        if (node.kind == qv::shader_check::wgsl::NodeKind::Var || node.kind == qv::shader_check::wgsl::NodeKind::Const ||
            node.kind == qv::shader_check::wgsl::NodeKind::Override)
            globals.append(name);
    }
    out["ok"] = true;
    out["functions"] = functions;
    out["globals"] = globals;
    return out;
}

}  // namespace

#endif

void contribute_wgsl_parse_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_wgsl_parse_for_test", "source", &wgsl_parse_for_test, pyb::arg("source"));
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::shader_check
