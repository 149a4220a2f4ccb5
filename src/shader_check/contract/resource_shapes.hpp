// Whether the textures and buffers of a contract entry are declared with
// shapes the shader agrees with: a texture input names an image of the
// declared rank, a texture read texel by texel (textureLoad) has symbolic
// dimensions or a declared dimension relation, and a buffer's length
// (fixed, symbolic or "dynamic") fits whether it ends in a runtime-sized
// array, with a length relation for every dynamic one. The verifier bounds
// indices and image coordinates by these facts.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "shader_check/contract/contract.hpp"
#include "shader_check/contract/contract_error.hpp"
#include "shader_check/wgsl/ir.hpp"

namespace qv::shader_check::contract {

// The globals (by name) whose image a function reads with textureLoad, and
// those whose runtime array length it takes with arrayLength, over the
// target function and then each reachable function (indices into the
// module's functions). A texture or array handed down as an argument is not
// a global of the callee and adds nothing.
struct ResourceUses {
    std::set<std::string> image_loads;
    std::set<std::string> array_lengths;
};
ResourceUses collect_resource_uses(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& target,
                                   std::span<const std::uint32_t> reachable);

// The first input whose declared shape the module disagrees with, as an
// error; inputs that name no global, and value, uniform, buffer field and
// sampler inputs, pass.
ContractResult<void> validate_resource_shapes(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& target,
                                              std::span<const std::uint32_t> reachable, const EntryContract& entry);

}  // namespace qv::shader_check::contract
