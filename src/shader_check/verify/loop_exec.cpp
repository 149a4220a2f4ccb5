// Loops are not interpreted yet. A reachable loop is reported, and the run
// goes on past it as if the loop had stored any value of their types to
// everything its blocks may write, which holds whatever the loop did.
#include <algorithm>
#include <string>

#include "shader_check/verify/evaluator_site.hpp"

namespace qv::verify::ir::engine {

namespace {

using wgsl::StatementKind;

// What a block may write, as roots; `everything` when a write goes through
// a pointer whose root is not known.
struct WrittenRoots {
    std::vector<value::Root> roots;
    bool all_aliases = false;
    bool all_writable_globals = false;
    bool everything = false;

    void add(const value::Root& root) {
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
    }
};

// The variable a pointer expression starts from, through every access.
std::optional<value::Root> pointer_root(const wgsl::Function& function, wgsl::ExpressionHandle expression) {
    wgsl::ExpressionHandle at = expression;
    while (at < function.expressions.size()) {
        const wgsl::Expression& e = function.expressions[at];
        switch (e.kind) {
            case wgsl::ExpressionKind::FunctionArgument: return value::Root{value::RootKind::Argument, e.index};
            case wgsl::ExpressionKind::GlobalVariable: return value::Root{value::RootKind::Global, e.index};
            case wgsl::ExpressionKind::LocalVariable: return value::Root{value::RootKind::Local, e.index};
            case wgsl::ExpressionKind::Access:
            case wgsl::ExpressionKind::AccessIndex: at = e.base; break;
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

void note_pointer_write(const wgsl::Function& function, wgsl::ExpressionHandle pointer, WrittenRoots& written) {
    const auto root = pointer_root(function, pointer);
    if (!root) {
        written.everything = true;
    } else if (root->kind == value::RootKind::Argument) {
        written.all_aliases = true;  // a pointer parameter writes its caller's memory
    } else {
        written.add(*root);
    }
}

bool is_pointer_typed(const wgsl::Module& module, const wgsl::Function& function, wgsl::ExpressionHandle e) {
    return e < function.expression_types.size() && function.expression_types[e] < module.types.size() &&
           module.types[function.expression_types[e]].kind == wgsl::TypeKind::Pointer;
}

WrittenRoots written_roots(const wgsl::Module& module, const wgsl::Function& function,
                           std::span<const wgsl::BlockHandle> blocks) {
    WrittenRoots written;
    std::vector<wgsl::BlockHandle> pending(blocks.begin(), blocks.end());
    while (!pending.empty()) {
        const wgsl::BlockHandle at = pending.back();
        pending.pop_back();
        if (at >= function.blocks.size()) continue;
        for (const wgsl::Statement& s : function.blocks[at]) {
            switch (s.kind) {
                case StatementKind::Block: pending.push_back(s.body); break;
                case StatementKind::If:
                    pending.push_back(s.accept);
                    pending.push_back(s.reject);
                    break;
                case StatementKind::Switch:
                    for (const wgsl::SwitchCase& c : s.cases) pending.push_back(c.body);
                    break;
                case StatementKind::Loop:
                    pending.push_back(s.body);
                    pending.push_back(s.continuing);
                    break;
                case StatementKind::Store:
                case StatementKind::Atomic: note_pointer_write(function, s.pointer, written); break;
                case StatementKind::ImageStore: {
                    const auto root = pointer_root(function, s.image);
                    if (root && root->kind == value::RootKind::Global) written.add(*root);
                    break;
                }
                case StatementKind::Call:
                    written.all_writable_globals = true;
                    for (const wgsl::ExpressionHandle a : s.arguments)
                        if (is_pointer_typed(module, function, a)) note_pointer_write(function, a, written);
                    break;
                default: break;
            }
        }
    }
    return written;
}

}  // namespace

void Evaluator::forget_written_roots(const wgsl::Function& function, Frame& frame,
                                     std::span<const wgsl::BlockHandle> blocks) const {
    const WrittenRoots written = written_roots(*module, function, blocks);
    std::vector<value::Root> roots = written.roots;
    if (written.everything) {
        for (std::uint64_t i = 0; i < frame.locals.size(); ++i) roots.push_back({value::RootKind::Local, i});
    }
    if (written.everything || written.all_writable_globals)
        for (std::uint64_t g = 0; g < frame.globals.size() && g < module->globals.size(); ++g)
            if (writable_global(module->globals[g])) roots.push_back({value::RootKind::Global, g});
    if (written.everything || written.all_aliases)
        for (std::uint64_t a = 0; a < frame.aliases.size(); ++a) roots.push_back({value::RootKind::Alias, a});
    for (const value::Root& root : roots) {
        Value* slot = frame.root_mut(root);
        if (!slot) continue;
        std::optional<Value> any;
        if (root.kind == value::RootKind::Local && root.index < function.locals.size() &&
            function.locals[root.index].type < module->types.size()) {
            if (auto v = Value::from_inner(module->types, function.locals[root.index].type, std::nullopt)) any = std::move(*v);
        } else if (root.kind == value::RootKind::Global && root.index < module->globals.size() &&
                   module->globals[root.index].space != wgsl::AddressSpace::Handle &&
                   module->globals[root.index].type < module->types.size()) {
            if (auto v = Value::from_inner(module->types, module->globals[root.index].type, std::nullopt)) any = std::move(*v);
        }
        *slot = any ? std::move(*any) : unconstrained_shape(*slot);
        forget_place_facts(frame, Place{root, {}});
    }
}

Result<Flow, InternalError> Evaluator::exec_loop(FunctionRef ref, wgsl::BlockHandle body, wgsl::BlockHandle continuing,
                                                 wgsl::ExpressionHandle break_if, Frame frame) {
    auto info = ref.info(*module);
    if (!info) return unexpected(info.error());
    wgsl::Statement loop;
    loop.kind = StatementKind::Loop;
    loop.body = body;
    loop.continuing = continuing;
    loop.break_if = break_if;
    push_alarm(1, alarm_kind::kUnsupportedIr, "unsupported reachable statement " + statement_debug_text(loop));
    const wgsl::BlockHandle blocks[] = {body, continuing};
    forget_written_roots(**info, frame, blocks);
    Flow flow;
    flow.fallthrough.push_back(std::move(frame));
    return flow;
}

}  // namespace qv::verify::ir::engine
