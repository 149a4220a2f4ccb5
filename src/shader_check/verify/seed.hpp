// The abstract starting value of an entry point's argument or of a global:
// built from its IR type and the entry's contract (declared input ranges,
// the ranges of written storage textures, and the dimension invariants).
// What the contract does not describe gets its type's widest value.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "shader_check/contract/contract.hpp"
#include "shader_check/verify/value.hpp"

namespace qv::shader_check::verify::ir {

// `name` is the contract name of the thing seeded ("in", "uniforms.width",
// "accum_hdr[]"); `fallback` the range that applies where no input names a
// part (none at the top).
Result<value::Value, domain::InternalError> seed_value(const shader_check::wgsl::TypeArena& types, shader_check::wgsl::TypeHandle type,
                                               const std::string& name, const contract::EntryContract& entry,
                                               std::optional<std::pair<float, float>> fallback);

}  // namespace qv::shader_check::verify::ir
