// The evaluator's record: alarms, source lines, places and memory reads,
// the contract lookups, and the bounds proofs' entry points in their
// "nothing known" form.
#include "shader_check/verify/evaluator.hpp"

#include <string>

#include "shader_check/verify/evaluator_site.hpp"
#include "shader_check/wgsl/diagnostics.hpp"

namespace qv::shader_check::verify::ir::engine {

namespace {

InternalError evaluator_fault(std::string message) { return InternalError{std::move(message)}; }

}  // namespace

// An entry point takes two steps, from its place in the entry-point list to a function handle and
// from there to the record, and each index is checked before use. The result points into the
// module's own list, so it holds only while that list is unchanged.
Result<const shader_check::wgsl::Function*, InternalError> FunctionRef::info(const shader_check::wgsl::Module& module) const {
    std::uint64_t handle = index;
    if (kind == Kind::EntryPoint) {
        if (index >= module.entry_points.size())
            return unexpected(evaluator_fault("entry point " + std::to_string(index) + " is not in the module"));
        handle = module.entry_points[index].function;
    }
    if (handle >= module.functions.size())
        return unexpected(evaluator_fault("function " + std::to_string(handle) + " is not in the module"));
    return &module.functions[handle];
}

void Evaluator::push_alarm(std::uint64_t line, std::string_view kind, std::string detail, std::string cause) {
    // The set decides whether this cause is new before the alarms are searched, so a second pass
    // over the same expression adds nothing. The call chain is part of the key: the same cause
    // reached through another chain counts again. An empty cause falls back to a copy of the
    // detail, which leaves the detail intact for the new alarm below.
    const bool new_cause =
        alarm_causes_.emplace(line, std::string(kind), cause.empty() ? detail : std::move(cause), call_chain_).second;
    for (ProofAlarm& alarm : alarms) {
        if (alarm.line != line || alarm.kind != kind) continue;
        if (new_cause) ++alarm.causes;
        return;
    }
    alarms.push_back(ProofAlarm{line, std::string(kind), std::move(detail)});
}

Result<std::uint32_t, InternalError> Evaluator::expression_line(FunctionRef function,
                                                               shader_check::wgsl::ExpressionHandle expression) const {
    auto info = function.info(*module);
    if (!info) return unexpected(info.error());
    const shader_check::wgsl::ExpressionArena& arena = (*info)->expressions;
    // A bad function reference is an error, but an expression outside the arena only falls back to
    // the empty span, so a line is still reported.
    const shader_check::wgsl::Span span = expression < arena.size() ? arena.span(expression) : shader_check::wgsl::Span{};
    return shader_check::wgsl::location_of(source, span.begin).line;
}

std::optional<Place> Evaluator::place_of_expr(const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle expression) const {
    using shader_check::wgsl::ExpressionKind;
    // Access chains are at most as long as the type's nesting; the loop
    // walks them from the outside in and prepends nothing.
    std::vector<std::uint64_t> reversed_path;
    shader_check::wgsl::ExpressionHandle at = expression;
    while (const shader_check::wgsl::Expression* e = expression_at(function, at)) {
        switch (e->kind) {
            case ExpressionKind::FunctionArgument:
            case ExpressionKind::GlobalVariable:
            case ExpressionKind::LocalVariable: {
                const value::RootKind kind = e->kind == ExpressionKind::FunctionArgument ? value::RootKind::Argument
                                             : e->kind == ExpressionKind::GlobalVariable ? value::RootKind::Global
                                                                                         : value::RootKind::Local;
                // Steps were collected from the outermost access inwards, so they are reversed to
                // run from the root: member 1 and then element 2 is pushed as 2, 1 and stored as
                // 1, 2.
                return Place{value::Root{kind, e->index}, {reversed_path.rbegin(), reversed_path.rend()}};
            }
            case ExpressionKind::AccessIndex:
                reversed_path.push_back(e->index);
                at = e->base;
                break;
            case ExpressionKind::Load: at = e->base; break;
            // Loads and unary operators are looked through, so the result is the place an operand
            // came from, not a claim that the expression equals what is stored there: -x yields
            // the place of x.
            case ExpressionKind::Unary: at = e->operand; break;
            // Any other expression, such as a binary operation, has no single place behind it.
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<Value> Evaluator::load(const Frame& frame, const Value& value) const {
    const Place* place = value.as_pointer();
    // A value that is not a pointer is returned as it is, so callers need not tell the two apart
    // first.
    if (!place) return value;
    const Value* root = frame.root(place->root);
    if (!root) return std::nullopt;
    return root->read_path(place->path);
}

// Changes the frame, not the evaluator. A false result for a non-pointer or an unknown root means
// that nothing was written.
bool Evaluator::store(Frame& frame, const Value& pointer, Value value) const {
    const Place* place = pointer.as_pointer();
    if (!place) return false;
    Value* root = frame.root_mut(place->root);
    if (!root) return false;
    return root->write_path(place->path, std::move(value));
}

std::optional<std::string> Evaluator::place_name(const shader_check::wgsl::Function& function, const Place& place) const {
    std::string name;
    shader_check::wgsl::TypeHandle type = shader_check::wgsl::kNoType;
    switch (place.root.kind) {
        case value::RootKind::Argument:
            if (place.root.index >= function.arguments.size()) return std::nullopt;
            name = function.arguments[place.root.index].name;
            type = function.arguments[place.root.index].type;
            break;
        case value::RootKind::Global:
            if (place.root.index >= module->globals.size()) return std::nullopt;
            name = module->globals[place.root.index].name;
            type = module->globals[place.root.index].type;
            break;
        // Contracts speak of a function's inputs, never of its variables.
        case value::RootKind::Local:
        case value::RootKind::Alias: return std::nullopt;
    }
    // An unnamed root cannot be matched to a contract, so it gets no name rather than a partial
    // one.
    if (name.empty()) return std::nullopt;
    static constexpr char kComponents[] = "xyzw";
    for (const std::uint64_t index : place.path) {
        if (type >= module->types.size()) return std::nullopt;
        const shader_check::wgsl::Type& t = module->types[type];
        if (t.kind == shader_check::wgsl::TypeKind::Struct && index < t.members.size()) {
            if (t.members[index].name.empty()) return std::nullopt;
            // The type follows the path, so that the next index is looked up in the member's own
            // type: argument params with path 0, whose first member is lo, becomes "params.lo".
            name += '.' + t.members[index].name;
            type = t.members[index].type;
        } else if (t.kind == shader_check::wgsl::TypeKind::Vector && index < t.lanes && index < 4) {
            name += '.';
            name += kComponents[index];
            // A component is a scalar, so the walk has no type left to index and a further step
            // ends without a name.
            type = shader_check::wgsl::kNoType;
        } else {
            // Arrays, matrices and indices out of range have no dotted spelling here.
            return std::nullopt;
        }
    }
    return name;
}

// The factors are compared in order, so a caller that may hold them swapped has to ask twice.
// False means only that no invariant states the product.
bool Evaluator::index_within_product(std::string_view array, std::string_view first, std::string_view second) const {
    for (const contract::InvariantContract& invariant : contract->invariants)
        if (const auto* product = std::get_if<contract::InvariantContract::LengthProduct>(&invariant.form))
            if (product->buffer == array && product->a == first && product->b == second) return true;
    return false;
}

void Evaluator::alarm_at(const Site& site, std::string_view kind, std::string detail) {
    const shader_check::wgsl::ExpressionArena& arena = site.function->expressions;
    const shader_check::wgsl::Span span = site.handle < arena.size() ? arena.span(site.handle) : shader_check::wgsl::Span{};
    // The expression is the cause, whatever its values on this pass.
    std::string cause = (site.ref.kind == FunctionRef::Kind::EntryPoint ? "entry " : "function ") +
                        std::to_string(site.ref.index) + " expression " + std::to_string(site.handle);
    push_alarm(shader_check::wgsl::location_of(source, span.begin).line, kind, std::move(detail), std::move(cause));
}

Result<Value, InternalError> Evaluator::least_precise(const Site& site) const {
    const std::vector<shader_check::wgsl::TypeHandle>& types = site.function->expression_types;
    // Both the expression's slot and the type it holds are checked, because without a resolved
    // type there is no widest value to build.
    if (site.handle >= types.size() || types[site.handle] >= module->types.size())
        return unexpected(evaluator_fault("expression " + std::to_string(site.handle) + " has no resolved type"));
    return Value::from_inner(module->types, types[site.handle], std::nullopt);
}

// The alarm is recorded first, so it stays even if no value can be built; otherwise evaluation
// goes on with the widest value of the type.
Result<Value, InternalError> Evaluator::unsupported(const Site& site, std::string detail) {
    alarm_at(site, alarm_kind::kUnsupportedIr, std::move(detail));
    return least_precise(site);
}

}  // namespace qv::shader_check::verify::ir::engine
