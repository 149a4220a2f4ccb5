// The library's bit-trick reciprocal and inverse square root as the shader
// computes them: a seed from the argument's bits, then three Newton steps,
// every operation rounded to single precision in the shader's order.
#pragma once

namespace qv::shader_check::verify::ir::engine {

// A scan of every positive normal argument finds that neither kernel is
// monotone to the last bit: a larger argument can give a result up to this
// many units in the last place above the result of a smaller one (the
// reciprocal's rise is below 1.6e38, where it is finite). The result ranges
// are widened by that much, so they hold between the ends of a range too.
inline constexpr int kReciprocalKernelRiseUlps = 2;
inline constexpr int kInverseSqrtKernelRiseUlps = 3;

// 1/y for a positive y; not finite from about 1.6154715e38 up, where the
// seed's subtraction wraps around.
float bit_trick_reciprocal(float y);
// 1/sqrt(x) for x at least the smallest positive normal (a smaller x is
// raised to it first, as the library does).
float bit_trick_inverse_sqrt(float x);

}  // namespace qv::shader_check::verify::ir::engine
