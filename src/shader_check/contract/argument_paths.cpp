/*
 * Finds which root arguments are read by following them through calls. Each function on the work
 * stack carries seeds that map its own arguments back to root arguments; its expressions are
 * resolved through those seeds into names, and its calls push callees with seeds translated the
 * same way. A caller starts with the root's own seeds, and all results gather in one set, so
 * repeated reads collapse.
 */
#include "shader_check/contract/argument_paths.hpp"

#include <map>
#include <utility>

#include "shader_check/contract/name_resolution.hpp"

namespace qv::shader_check::contract {

namespace {

struct ArgumentPathCall {
    std::uint32_t callee = 0;
    // Points into the visited statement rather than copying, so that statement must outlive the
    // call list.
    const std::vector<shader_check::wgsl::ExpressionHandle>* arguments = nullptr;
};

std::vector<std::uint32_t> seed_indices_joined(const std::vector<std::uint32_t>& prefix, const std::vector<std::uint32_t>& rest) {
    std::vector<std::uint32_t> all = prefix;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// The root argument path one access of the current function reads, if it
// comes from a seeded argument.
std::optional<ArgumentSeed> seeded_access(const shader_check::wgsl::Function& function, const ArgumentSeeds& seeds,
                                          shader_check::wgsl::ExpressionHandle expression) {
    const std::optional<AccessPath> access = argument_access(function, expression);
    if (!access || access->root >= seeds.size() || !seeds[access->root]) return std::nullopt;
    // Indices from the root come first, then those applied here: a seed of argument 0 with {1} and
    // a local access {2} give argument 0 with {1, 2}.
    const ArgumentSeed& seed = *seeds[access->root];
    return ArgumentSeed{seed.root_argument, seed_indices_joined(seed.indices, access->indices)};
}

void add_paths_read(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& root, const shader_check::wgsl::Function& function,
                    const ArgumentSeeds& seeds, std::set<std::string>& paths) {
    // Goes through the whole expression list, not the statements, so an access counts as read even
    // if no statement uses it.
    for (shader_check::wgsl::ExpressionHandle h = 0; h < function.expressions.size(); ++h) {
        const std::optional<ArgumentSeed> read = seeded_access(function, seeds, h);
        if (!read || read->root_argument >= root.arguments.size()) continue;
        const shader_check::wgsl::FunctionArgument& argument = root.arguments[read->root_argument];
        const std::string name =
            argument.name.empty() ? "arg" + std::to_string(read->root_argument) : argument.name;
        const bool structure = argument.type < module.types.size() &&
                               module.types[argument.type].kind == shader_check::wgsl::TypeKind::Struct;
        // A non-structure argument is recorded by name alone, whatever indices were applied; for a
        // structure, an access that yields no member path adds nothing.
        if (!structure) {
            paths.insert(name);
            continue;
        }
        if (const std::optional<std::string> member = named_member_path(module, argument.type, read->indices))
            paths.insert(name + "." + *member);
    }
}

}  // namespace

ArgumentSeeds root_argument_seeds(const shader_check::wgsl::Function& root) {
    ArgumentSeeds seeds;
    for (std::uint32_t i = 0; i < root.arguments.size(); ++i) seeds.emplace_back(ArgumentSeed{i, {}});
    return seeds;
}

bool collect_mapped_argument_paths(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& root,
                                   const shader_check::wgsl::Function& current, const ArgumentSeeds& seeds,
                                   std::set<std::string>& paths, std::size_t depth) {
    // A work stack instead of recursion through calls, and each distinct
    // (function, seeds) state walked once at its smallest depth: what a
    // state adds depends only on the function and its seeds, and a smaller
    // depth follows at least as many calls.
    struct State {
        const shader_check::wgsl::Function* function;
        ArgumentSeeds seeds;
        std::size_t depth;
    };
    std::map<std::pair<const shader_check::wgsl::Function*, ArgumentSeeds>, std::size_t> walked;
    std::vector<State> stack{{&current, seeds, depth}};
    std::size_t visits = 0;
    while (!stack.empty()) {
        // Moved out before the pop, because the pushes below may reallocate the stack while the
        // seeds are still in use.
        State state = std::move(stack.back());
        stack.pop_back();
        if (state.depth > module.functions.size()) continue;
        const auto [at, fresh] = walked.try_emplace({state.function, state.seeds}, state.depth);
        if (!fresh) {
            // A shallower arrival is walked again because its callees may now fit the depth limit.
            // With 3 functions, a state first met at depth 3 pushes callees at 4, which are
            // dropped; met again at depth 1, it pushes them at 2.
            if (at->second <= state.depth) continue;
            at->second = state.depth;
        }
        // Repeat walks at a smaller depth count too. On false, the paths found so far stay in the
        // set.
        if (++visits > kMaxArgumentPathVisits) return false;
        const shader_check::wgsl::Function& function = *state.function;
        add_paths_read(module, root, function, state.seeds, paths);
        std::vector<ArgumentPathCall> calls;
        if (!function.blocks.empty())
            walk_statements(function, 0, [&calls](const shader_check::wgsl::Statement& statement) {
                if (statement.kind == shader_check::wgsl::StatementKind::Call) calls.push_back({statement.function, &statement.arguments});
            });
        // Pushed in reverse, so that calls are walked in visiting order.
        for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
            if (call->callee >= module.functions.size()) continue;
            ArgumentSeeds callee_seeds;
            // Arguments without a seed still push an empty entry, since the callee looks up its
            // seeds by argument position.
            for (shader_check::wgsl::ExpressionHandle argument : *call->arguments)
                callee_seeds.push_back(seeded_access(function, state.seeds, argument));
            stack.push_back({&module.functions[call->callee], std::move(callee_seeds), state.depth + 1});
        }
    }
    return true;
}

}  // namespace qv::shader_check::contract
