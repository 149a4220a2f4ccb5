// The names a contract entry uses inside its inputs and invariants (a
// texture's size symbol, a buffer's length symbol, every invariant operand)
// resolved against the shader IR of the target function, and the operand
// types each invariant kind needs. Only names the shader really reads or
// writes (the expected inputs and outputs) can anchor a reference, so a
// contract that passes can be applied without guessing what a name means.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shader_check/contract/contract.hpp"
#include "shader_check/contract/contract_error.hpp"
#include "shader_check/wgsl/ir.hpp"

namespace qv::shader_check::contract {

// What the shader says an entry must declare: input names with their kinds,
// and output names. Ordered bytewise.
using ExpectedInputs = std::map<std::string, ExpectedKind>;
using NameSet = std::set<std::string>;

// What a reference name denotes: a type of the module, or a scalar that has
// no type handle of its own (a vector lane, the size of an image or of a
// runtime-sized array).
struct ReferenceType {
    struct Type {
        shader_check::wgsl::TypeHandle handle;
    };
    struct Scalar {
        shader_check::wgsl::Scalar scalar;
    };
    std::variant<Type, Scalar> form;
};

// The names that can anchor a reference: the expected input names and the
// expected output names together.
NameSet known_symbols(const ExpectedInputs& inputs, const NameSet& outputs);

// A name that is a known symbol is that symbol's type; a deeper name is
// walked from its longest known prefix (followed by "." or "[") through
// "[]" element steps, structure members, an image's width/height/depth/
// layers, a runtime array's length and a vector's lane letter.
std::optional<ReferenceType> resolve_reference_type(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function,
                                                    const NameSet& known, std::string_view name);

// The operand names of an invariant, in order (numbers are not names).
std::vector<std::string_view> invariant_references(const InvariantContract& invariant);

// Every size symbol and invariant operand of the entry resolves, then every
// invariant's operands have the types its kind needs; the first failure.
ContractResult<void> validate_contract_references(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function,
                                                  const ExpectedInputs& inputs, const NameSet& outputs,
                                                  const EntryContract& entry);

// The operand type tests of every invariant of the entry, in contract order.
// Every operand is expected to resolve; one that does not fails its test.
ContractResult<void> validate_invariant_directions(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function,
                                                   const NameSet& known, const EntryContract& entry);

}  // namespace qv::shader_check::contract
