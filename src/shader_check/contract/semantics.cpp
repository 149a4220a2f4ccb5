/*
 * Works out from the module which names a shader function reads and writes, then compares them as
 * strings with the names an entry declares. The target and the list of functions it reaches are
 * found first, and that one list feeds the expected inputs, the expected outputs and the shape
 * check. Inputs become a table from dotted path to kind, outputs a plain set of names. Both are
 * compared with the declarations before they are handed to the reference check, so that check
 * works with names already known to agree. Nothing is kept between calls; the tables live on the
 * stack of one validation.
 */
#include "shader_check/contract/semantics.hpp"

#include <map>
#include <set>
#include <string>

#include "foundation/util/debug_text.hpp"
#include "shader_check/contract/argument_paths.hpp"
#include "shader_check/contract/name_resolution.hpp"
#include "shader_check/contract/resource_shapes.hpp"
#include "shader_check/wgsl/diagnostics.hpp"

namespace qv::shader_check::contract {

namespace {

// The pointer looks into the module's function list, so the module must outlive this and keep that
// list unchanged. The index names the same function and lets the call walk mark it; entry_point
// decides how a result that is not a struct is named.
struct TargetFunction {
    const shader_check::wgsl::Function* function = nullptr;
    std::uint32_t index = 0;
    bool entry_point = false;
};

// An entry point of the name wins over a plain function of the same name:
// its result binding names its output.
std::optional<TargetFunction> find_target(const shader_check::wgsl::Module& module, std::string_view name) {
    // An entry point whose function index lies outside the module is passed over, and the search
    // goes on to the plain functions.
    for (const shader_check::wgsl::EntryPoint& entry : module.entry_points)
        if (entry.name == name && entry.function < module.functions.size())
            return TargetFunction{&module.functions[entry.function], entry.function, true};
    // Unnamed functions are skipped, so an empty target name matches none of them.
    for (std::uint32_t i = 0; i < module.functions.size(); ++i)
        if (!module.functions[i].name.empty() && module.functions[i].name == name)
            return TargetFunction{&module.functions[i], i, false};
    return std::nullopt;
}

// Every function the target calls, directly or not, once each; the target
// itself is not among them (a call back to it is already being checked).
std::vector<std::uint32_t> reachable_functions(const shader_check::wgsl::Module& module, const TargetFunction& target) {
    std::vector<bool> seen(module.functions.size(), false);
    // Marked before the walk starts, so that recursion leading back to the target does not list it
    // as its own callee.
    seen[target.index] = true;
    std::vector<std::uint32_t> reachable;
    std::vector<std::uint32_t> stack = called_functions(*target.function, 0);
    // Repeats are dropped when popped, not when pushed. If the target calls A, A and B, the stack
    // holds A, A, B: B is taken, then A, and the second A is found seen, which gives B, A. The
    // same test ends cycles among the callees, and an index outside the module is dropped with
    // them.
    while (!stack.empty()) {
        const std::uint32_t next = stack.back();
        stack.pop_back();
        if (next >= module.functions.size() || seen[next]) continue;
        seen[next] = true;
        const std::vector<std::uint32_t> callees = called_functions(module.functions[next], 0);
        stack.insert(stack.end(), callees.begin(), callees.end());
        reachable.push_back(next);
    }
    return reachable;
}

// Whether another name of the ordered set lies below `name` (begins with it
// and a "."): only the deepest paths are expected.
bool has_deeper_path(const std::set<std::string>& names, const std::string& name) {
    // The "." keeps siblings apart: below "u.a" the search text is "u.a.", which matches "u.a.b"
    // but not "u.ab". Names that share a prefix stand together in an ordered set, so the first one
    // not less than the prefix settles the answer.
    const std::string below = name + ".";
    const auto next = names.lower_bound(below);
    return next != names.end() && next->starts_with(below);
}

// Keeps globals that can only be written out of the expected inputs; they still count as outputs
// through collect_written_globals. A storage buffer goes by its load access.
bool is_read_capable(const shader_check::wgsl::Module& module, const shader_check::wgsl::GlobalVariable& global) {
    // Without a binding, only a push constant brings data in from outside; other unbound globals
    // are not inputs of the contract.
    if (!global.binding) return global.space == shader_check::wgsl::AddressSpace::PushConstant;
    if (global.space == shader_check::wgsl::AddressSpace::Storage) return global.access.load;
    // Only a storage image can lack load access. Sampled images, samplers and handles whose type
    // index is out of range fall through and count as readable.
    if (global.space == shader_check::wgsl::AddressSpace::Handle && global.type < module.types.size()) {
        const shader_check::wgsl::Type& type = module.types[global.type];
        if (type.kind == shader_check::wgsl::TypeKind::Image && type.image.image_class == shader_check::wgsl::ImageClass::Storage)
            return type.image.access.load;
    }
    return true;
}

// A type index outside the module is treated as a scalar and so gives Value, as does a handle that
// is neither image nor sampler.
ExpectedKind handle_global_kind(const shader_check::wgsl::Module& module, const shader_check::wgsl::GlobalVariable& global) {
    const shader_check::wgsl::TypeKind kind =
        global.type < module.types.size() ? module.types[global.type].kind : shader_check::wgsl::TypeKind::Scalar;
    if (kind == shader_check::wgsl::TypeKind::Image) return ExpectedKind::Texture;
    if (kind == shader_check::wgsl::TypeKind::Sampler) return ExpectedKind::Sampler;
    return ExpectedKind::Value;
}

// The globals one function reads: buffers, textures and samplers by name,
// uniforms at the deepest member path reached with constant indices.
ContractResult<void> add_expected_globals(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function,
                                          ExpectedInputs& expected) {
    // Paths are gathered per global first, because whether one is the deepest is known only after
    // the whole function has been scanned.
    std::map<std::uint32_t, std::set<std::string>> uniform_members;
    // The scan runs over the function's expression list, not its statements. A buffer that can be
    // loaded is therefore expected as an input even if this function only stores to it, since the
    // store's pointer is an expression too.
    for (shader_check::wgsl::ExpressionHandle h = 0; h < function.expressions.size(); ++h) {
        const std::optional<AccessPath> access = global_access(function, h);
        if (!access || access->root >= module.globals.size()) continue;
        const shader_check::wgsl::GlobalVariable& global = module.globals[access->root];
        if (!is_read_capable(module, global)) continue;
        // The contract refers to globals by name, so one without a name could not be matched. The
        // test comes after the read test: an unnamed global that can only be written does not fail
        // here.
        if (global.name.empty()) return contract_failure("reachable global has no WGSL name");
        switch (global.space) {
            case shader_check::wgsl::AddressSpace::Storage:
                expected[global.name] = ExpectedKind::Buffer;
                break;
            case shader_check::wgsl::AddressSpace::Handle:
                expected[global.name] = handle_global_kind(module, global);
                break;
            case shader_check::wgsl::AddressSpace::Uniform:
            case shader_check::wgsl::AddressSpace::PushConstant: {
                // An access that yields a member path is noted under "global.member". One that
                // yields none counts as the whole uniform only if the type is not a struct. A bare
                // reference to a struct, which is where each member access starts, adds nothing by
                // itself.
                if (const auto member = named_member_path(module, global.type, access->indices)) {
                    uniform_members[access->root].insert(global.name + "." + *member);
                } else if (global.type >= module.types.size() ||
                           module.types[global.type].kind != shader_check::wgsl::TypeKind::Struct) {
                    expected[global.name] = ExpectedKind::Uniform;
                }
                break;
            }
            default:
                expected[global.name] = ExpectedKind::Value;
                break;
        }
    }
    // An access to "u.light.color" also passes through "u.light", and both may have been noted. Of
    // these only "u.light.color" is expected. Depth is judged among the paths of this one
    // function.
    for (const auto& [global, members] : uniform_members)
        for (const std::string& member : members)
            if (!has_deeper_path(members, member)) expected[member] = ExpectedKind::Uniform;
    return {};
}

ContractResult<ExpectedInputs> expected_inputs(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& target,
                                               const std::vector<std::uint32_t>& reachable) {
    // Argument paths come from following the target's own arguments, through calls as well, while
    // globals are looked up function by function. A global read in several functions lands on the
    // same key and is expected once.
    ExpectedInputs expected;
    std::set<std::string> paths;
    // The walk through calls gives up at a fixed number of function visits. That has to be an
    // error: a partial set of paths would make correctly declared inputs look superfluous.
    if (!collect_mapped_argument_paths(module, target, target, root_argument_seeds(target), paths))
        return contract_failure("argument paths need more than " + std::to_string(kMaxArgumentPathVisits) +
                                " function visits");
    for (const std::string& path : paths)
        if (!has_deeper_path(paths, path)) expected[path] = ExpectedKind::Value;
    auto added = add_expected_globals(module, target, expected);
    if (!added) return pass_on(std::move(added.error()));
    for (std::uint32_t index : reachable) {
        added = add_expected_globals(module, module.functions[index], expected);
        if (!added) return pass_on(std::move(added.error()));
    }
    return expected;
}

// A buffer field takes the kind of its buffer. Its name, such as "pages[].lod", is normally not an
// expected one, so compare_inputs leaves it to is_excused_buffer_field.
ExpectedKind declared_input_kind(const InputContract& input) {
    switch (input.tag()) {
        case InputContract::Tag::Value: return ExpectedKind::Value;
        case InputContract::Tag::Uniform: return ExpectedKind::Uniform;
        case InputContract::Tag::Texture: return ExpectedKind::Texture;
        case InputContract::Tag::Buffer:
        case InputContract::Tag::BufferField: return ExpectedKind::Buffer;
        case InputContract::Tag::Sampler: return ExpectedKind::Sampler;
    }
    return ExpectedKind::Value;
}

// Takes any range of strings, so that vectors and name sets share it. An empty one gives just the
// pair of brackets, as in "missing=[]".
template <class Items>
std::string quoted_items(const Items& items, char open, char close) {
    std::string text(1, open);
    bool first = true;
    for (const std::string& item : items) {
        if (!first) text += ", ";
        first = false;
        text += foundation::util::debug_quote(item);
    }
    text += close;
    return text;
}

// A declared buffer field ("pages[].lod") stands inside an expected buffer.
bool is_excused_buffer_field(const EntryContract& entry, const ExpectedInputs& expected, const std::string& name) {
    // The text before the first "[]" is the buffer's name: "pages[].lod" gives "pages".
    const std::size_t brackets = name.find("[]");
    if (brackets == std::string::npos) return false;
    bool declared_field = false;
    // The table of declared kinds no longer tells a field from a whole buffer, so the entry's
    // inputs are searched again for the tag. A whole buffer declared under a name with "[]" is not
    // excused.
    for (const InputContract& input : entry.inputs)
        if (input.tag() == InputContract::Tag::BufferField && input.name() == name) declared_field = true;
    if (!declared_field) return false;
    const auto buffer = expected.find(name.substr(0, brackets));
    return buffer != expected.end() && buffer->second == ExpectedKind::Buffer;
}

ContractResult<void> compare_inputs(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& target,
                                    const ExpectedInputs& expected, const EntryContract& entry) {
    std::map<std::string, ExpectedKind> declared;
    // Keyed by name: if an input is declared twice, the kind of the later one counts.
    for (const InputContract& input : entry.inputs) declared[input.name()] = declared_input_kind(input);
    // A vector input may be declared lane by lane, all lanes with its kind.
    std::set<std::string> lane_cover;
    // Collects the lane names that may stand in for an expected vector. For a two-lane "uv" they
    // are "uv.x" and "uv.y".
    for (const auto& [name, kind] : expected) {
        const std::optional<shader_check::wgsl::TypeHandle> type = known_symbol_type(module, target, name);
        if (!type || *type >= module.types.size() || module.types[*type].kind != shader_check::wgsl::TypeKind::Vector) continue;
        const std::uint8_t lanes = module.types[*type].lanes;
        // The bounds also protect the index into "xyzw" below, which has four letters.
        if (lanes < 2 || lanes > 4 || declared.empty()) continue;
        std::vector<std::string> lane_names;
        for (std::uint8_t lane = 0; lane < lanes; ++lane) lane_names.push_back(name + "." + "xyzw"[lane]);
        const bool covered = std::all_of(lane_names.begin(), lane_names.end(), [&, k = kind](const std::string& lane) {
            const auto found = declared.find(lane);
            return found != declared.end() && found->second == k;
        });
        // All or nothing: if only "uv.x" is declared, or "uv.y" has another kind, no lane is
        // accepted. The report then lists "uv" as missing and the declared lanes as extra.
        if (covered) lane_cover.insert(lane_names.begin(), lane_names.end());
    }
    std::vector<std::string> missing, extra, wrong_kind;
    for (const auto& [name, kind] : expected) {
        const auto found = declared.find(name);
        if (found == declared.end()) {
            // The cover holds lanes and not the vector itself, so "uv" is found to be covered by a
            // name that begins with "uv.".
            if (!has_deeper_path(lane_cover, name)) missing.push_back(name);
        } else if (found->second != kind) {
            wrong_kind.push_back(name + ": expected " + std::string(expected_kind_name(kind)) + ", got " +
                                 std::string(expected_kind_name(found->second)));
        }
    }
    for (const auto& [name, kind] : declared)
        if (!expected.contains(name) && !lane_cover.contains(name) && !is_excused_buffer_field(entry, expected, name))
            extra.push_back(name);
    // All three lists are filled before this point, so that one error names every input that
    // differs.
    if (missing.empty() && extra.empty() && wrong_kind.empty()) return {};
    return contract_failure("contract input mismatch; missing=" + quoted_items(missing, '[', ']') +
                            ", extra=" + quoted_items(extra, '[', ']') +
                            ", wrong_kind=" + quoted_items(wrong_kind, '[', ']'));
}

NameSet expected_outputs(const shader_check::wgsl::Module& module, const TargetFunction& target,
                         const std::vector<std::uint32_t>& reachable) {
    NameSet outputs;
    if (const std::optional<shader_check::wgsl::FunctionResult>& result = target.function->result) {
        const shader_check::wgsl::Type* type = result->type < module.types.size() ? &module.types[result->type] : nullptr;
        // A struct is tested first, for plain functions and entry points alike: its members are
        // the outputs, and members without a name are left out.
        if (type && type->kind == shader_check::wgsl::TypeKind::Struct) {
            for (const shader_check::wgsl::StructMember& member : type->members)
                if (!member.name.empty()) outputs.insert(member.name);
        } else if (!target.entry_point || !result->binding) {
            // A plain function's result has no binding to be named by, so it is called "return";
            // so is an entry point's result that carries none.
            outputs.insert("return");
        } else if (result->binding->kind == shader_check::wgsl::Binding::Kind::BuiltIn) {
            outputs.insert("builtin:" + result->binding->builtin);
        } else {
            // A result at location 0 is expected as "location0".
            outputs.insert("location" + std::to_string(result->binding->location));
        }
    }
    // Writes count wherever they happen: a buffer stored to only in a callee is an output of the
    // target as well.
    collect_written_globals(module, *target.function, outputs);
    for (std::uint32_t index : reachable) collect_written_globals(module, module.functions[index], outputs);
    return outputs;
}

}  // namespace

// Passing block 0 covers the whole body, as the callers here do. The results are indices into the
// module's functions and are not range checked here; reachable_functions does that.
std::vector<std::uint32_t> called_functions(const shader_check::wgsl::Function& function, shader_check::wgsl::BlockHandle block) {
    std::vector<std::uint32_t> callees;
    walk_statements(function, block, [&callees](const shader_check::wgsl::Statement& statement) {
        if (statement.kind == shader_check::wgsl::StatementKind::Call) callees.push_back(statement.function);
    });
    return callees;
}

void collect_written_globals(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function, NameSet& written) {
    // Block 0 is the body, so a function without blocks has nothing to walk.
    if (function.blocks.empty()) return;
    walk_statements(function, 0, [&](const shader_check::wgsl::Statement& statement) {
        // Stores and atomics name their destination through a pointer, texel writes through the
        // image; other statements write no global.
        shader_check::wgsl::ExpressionHandle target = shader_check::wgsl::kNoExpression;
        if (statement.kind == shader_check::wgsl::StatementKind::Store || statement.kind == shader_check::wgsl::StatementKind::Atomic)
            target = statement.pointer;
        else if (statement.kind == shader_check::wgsl::StatementKind::ImageStore)
            target = statement.image;
        else
            return;
        const std::optional<AccessPath> access = global_access(function, target);
        if (!access || access->root >= module.globals.size()) return;
        const shader_check::wgsl::GlobalVariable& global = module.globals[access->root];
        // A store to a local variable has no global at its root and has already returned. Private
        // and workgroup globals are dropped here, since their contents do not leave the shader.
        if ((global.space == shader_check::wgsl::AddressSpace::Storage || global.space == shader_check::wgsl::AddressSpace::Handle) &&
            !global.name.empty())
            written.insert(global.name);
    });
}

ContractResult<void> validate_contract_semantics(const shader_check::wgsl::Module& module, std::string_view target_name,
                                                 const EntryContract& entry) {
    const std::optional<TargetFunction> target = find_target(module, target_name);
    if (!target)
        return contract_failure(std::string(shader_check::wgsl::kFrontEndDisplayName) + " module has no function " +
                                foundation::util::debug_quote(target_name));
    const std::vector<std::uint32_t> reachable = reachable_functions(module, *target);
    auto expected = expected_inputs(module, *target->function, reachable);
    if (!expected) return pass_on(std::move(expected.error()));
    // Must come before the reference check, which resolves names against the expected inputs and
    // not against the declared ones.
    if (auto inputs = compare_inputs(module, *target->function, *expected, entry); !inputs) return inputs;
    const NameSet outputs = expected_outputs(module, *target, reachable);
    NameSet declared_outputs;
    for (const RangeContract& output : entry.outputs) declared_outputs.insert(output.name);
    // Compared as sets: the order of the declared outputs does not matter, and a name declared
    // twice counts once.
    if (declared_outputs != outputs)
        return contract_failure("contract output mismatch; expected=" + quoted_items(outputs, '{', '}') +
                                ", actual=" + quoted_items(declared_outputs, '{', '}'));
    if (auto references = validate_contract_references(module, *target->function, *expected, outputs, entry);
        !references)
        return references;
    return validate_resource_shapes(module, *target->function, reachable, entry);
}

}  // namespace qv::shader_check::contract
