// WGSL source text through the shader front end into the verifier's
// abstract values: for every global variable and function argument of a
// module that lowers, the value of an input of its type (with a declared
// range) and of zero-initialised memory is built at once, whatever sizes
// the text declares, joins and widens with itself to itself, reads back at
// the unknown index where it has lanes, and prints. The shader library's
// include lines are blanked first, as for the parser.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/check.hpp"
#include "support/lowered_module.hpp"
#include "shader_check/verify/value.hpp"

namespace {

void check_type(const qv::shader_check::wgsl::TypeArena& types, qv::shader_check::wgsl::TypeHandle type) {
    using qv::shader_check::verify::ir::value::Value;
    const auto seeded = Value::from_inner(types, type, std::pair{-1.0f, 1.0f});
    QV_FUZZ_CHECK(seeded.ok());
    for (const Value& v : {*seeded, Value::zero_inner(types, type)}) {
        QV_FUZZ_CHECK(v.join(v) == v);
        QV_FUZZ_CHECK(v.widen(v) == v);
        QV_FUZZ_CHECK(!v.render().empty());
        const std::vector<std::uint64_t> unknown{qv::shader_check::verify::ir::value::kUnknownIndex};
        if (const auto read = v.read_path(unknown)) {
            Value copy = v;
            QV_FUZZ_CHECK(copy.weak_write_path(unknown, *read));
        }
    }
    // An unordered range is refused exactly where a float lane takes it.
    QV_FUZZ_CHECK(!Value::from_inner(types, type, std::pair{1.0f, -1.0f}).ok() ||
                  seeded->render().find("Float(") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = qv::fuzz::lowered_wgsl_input(data, size);
    if (!input) return 0;
    const qv::shader_check::wgsl::Module& module = input->module;
    for (const qv::shader_check::wgsl::GlobalVariable& g : module.globals) check_type(module.types, g.type);
    for (const qv::shader_check::wgsl::Function& f : module.functions)
        for (const qv::shader_check::wgsl::FunctionArgument& a : f.arguments) check_type(module.types, a.type);
    return 0;
}
