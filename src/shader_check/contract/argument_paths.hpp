// The dotted paths of a function's arguments that the function, or any
// function it calls with (parts of) those arguments, reads: "in.world_pos",
// "in.uv", "gid". What a contract entry must declare as its value inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shader_check/wgsl/ir.hpp"

namespace qv::shader_check::contract {

// Where one argument of the function being walked comes from: an argument
// of the root function and the constant indices from it down to the value
// passed in. An argument computed from anything else has no seed.
struct ArgumentSeed {
    std::uint32_t root_argument = 0;
    std::vector<std::uint32_t> indices;
    friend auto operator<=>(const ArgumentSeed&, const ArgumentSeed&) = default;
};
using ArgumentSeeds = std::vector<std::optional<ArgumentSeed>>;

// Most distinct (function, seeds) visits one walk makes. A call graph can
// hold exponentially many call paths; the walk visits each distinct state
// once, and this caps even those, so a hostile module cannot make it run
// without end.
inline constexpr std::size_t kMaxArgumentPathVisits = 1u << 16;

// Adds to `paths` every argument path of `root` that `current` (given its
// seeds) and its callees read: the root argument's name ("arg" + its index
// when unnamed), then "." and the member path of the constant indices for a
// structure argument. Calls deeper than the module's function count are not
// followed. False when the walk stopped at kMaxArgumentPathVisits.
bool collect_mapped_argument_paths(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& root,
                                   const shader_check::wgsl::Function& current, const ArgumentSeeds& seeds,
                                   std::set<std::string>& paths, std::size_t depth = 0);

// The seeds of the root function itself: every argument its own, with no
// indices.
ArgumentSeeds root_argument_seeds(const shader_check::wgsl::Function& root);

}  // namespace qv::shader_check::contract
