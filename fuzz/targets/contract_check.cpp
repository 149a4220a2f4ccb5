// A proof contract checked against a WGSL module: the input is the shader
// text, a NUL byte and the contract text. When both read, every entry of the
// contract is checked against its function; the check ends on any module
// (call graphs, nesting, unnamed or mistyped names), gives a nonempty
// message when it refuses, and gives the same answer twice.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/check.hpp"
#include "shader_check/contract/parser.hpp"
#include "shader_check/contract/semantics.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    if (split == std::string_view::npos) return 0;
    auto tree = qv::shader_check::wgsl::parse(input.substr(0, split));
    if (!tree) return 0;
    auto module = qv::shader_check::wgsl::lower_module(*tree);
    if (!module) return 0;
    const auto contract = qv::shader_check::contract::parse_contract(input.substr(split + 1), 0);
    if (!contract) return 0;
    for (const qv::shader_check::contract::EntryContract& entry : contract->entries) {
        const auto first = qv::shader_check::contract::validate_contract_semantics(*module, entry.name, entry);
        const auto again = qv::shader_check::contract::validate_contract_semantics(*module, entry.name, entry);
        QV_FUZZ_CHECK(first.ok() == again.ok());
        if (!first) {
            QV_FUZZ_CHECK(!first.error().message.empty());
            QV_FUZZ_CHECK(first.error().message == again.error().message);
        }
    }
    return 0;
}
