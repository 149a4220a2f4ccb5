// Float builtins of three operands lane by lane: scalars, vectors and
// matrices, scalar operands broadcast. No value when a lane of another kind
// is reached or a composite differs in lane count from the first one.
#pragma once

#include <cstdint>
#include <optional>

#include "shader_check/verify/value.hpp"

namespace qv::shader_check::verify::ir::ops {

enum class TernaryOp : std::uint8_t {
    CheckedClamp,   // clamp(e, low, high); any interval when a low may exceed a high
    ContractClamp,  // clamp(e, low, high) where the contract orders low <= high
    Mix,            // mix(x, y, t)
    Fma,            // fma(a, b, c)
    UnitLerp,       // mix(1, e, t): the first operand stands for the constant 1
};

std::optional<value::Value> binary3(TernaryOp op, const value::Value& x, const value::Value& y,
                                    const value::Value& z);

}  // namespace qv::shader_check::verify::ir::ops
