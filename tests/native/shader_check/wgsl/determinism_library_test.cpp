// The determinism include as the shader verifier sees it: the front end
// lowers it, every helper the verifier's target list names is defined once,
// and the three kernels that the verifier recognises by the shape of their
// bodies (not by name) have exactly that shape: counts of binary operators,
// bit casts, math built-ins and top-level barrier calls, and the seed
// literal of the bit tricks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shaders/library.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"

namespace qv::shader_check::wgsl {
namespace {

// The helpers the verifier's target list names, in its order.
const char* const kTargetHelpers[] = {
    "det_barrier", "det_barrier3", "det_barrier4", "det_fma", "det_fma3", "det_mix", "det_mix3", "det_dot2",
    "det_dot3", "det_dot4", "det_inverse_sqrt", "det_rcp", "det_div", "det_sqrt", "det_normalize2",
    "det_normalize3", "det_reflect3", "det_cross3", "det_mat3_mul_vec3", "det_mat4_mul_vec4", "det_pow",
    "det_pow3", "det_exp", "det_exp3", "det_exp2", "det_log2", "det_sin", "det_cos", "det_atan01", "det_atan2",
    "det_acos", "det_seed", "det_barrier2", "det_fma2", "det_fma4", "det_mul3", "det_mul4", "det_mul5",
    "det_mul3_2", "det_mul3_3", "det_mul4_3", "det_length2", "det_length3", "det_length4", "det_distance2",
    "det_distance3", "det_smoothstep", "det_rcp2", "det_rcp3", "det_rcp4", "det_div2", "det_div3", "det_div4",
    "det_asin", "det_exp_2", "det_exp4", "det_exp2_2", "det_exp2_3", "det_exp2_4", "det_log", "det_log_2",
    "det_log3", "det_log4", "det_log2_2", "det_sqrt2", "det_inverse_sqrt2", "det_sin2", "det_cos2", "det_tan2",
    "det_asin2", "det_acos2", "det_log2_3", "det_sqrt3", "det_inverse_sqrt3", "det_sin3", "det_cos3", "det_tan3",
    "det_asin3", "det_acos3", "det_log2_4", "det_sqrt4", "det_inverse_sqrt4", "det_sin4", "det_cos4", "det_tan4",
    "det_asin4", "det_acos4", "det_tan", "det_atan", "det_atan_2", "det_atan3", "det_atan4", "det_pow2",
    "det_pow4", "det_atan2_2", "det_atan2_3", "det_atan2_4", "det_mix2", "det_mix4", "det_mix2v", "det_mix3v",
    "det_mix4v", "det_smoothstep2", "det_smoothstep3", "det_smoothstep4", "det_distance4", "det_normalize4",
    "det_reflect4", "det_mat2_mul_vec2", "det_vec2_mul_mat2", "det_mat2_mul_mat2", "det_vec3_mul_mat3",
    "det_mat3_mul_mat3", "det_vec4_mul_mat4", "det_mat4_mul_mat4"};

// Parses and lowers the determinism include by itself, with no other text in front. The module is
// returned by value, so each test works on its own copy and can keep pointers into it for as long
// as that copy lives.
Module lowered_library() {
    const auto tree = parse(shaders::required_text(shaders::kDeterminismIncludePath));
    EXPECT_TRUE(tree.ok());
    auto module = lower_module(*tree);
    EXPECT_TRUE(module.ok());
    return std::move(*module);
}

// Linear search for an exact name, returning the first match. The pointer refers into
// module.functions, so it is good only while the module lives and that list is unchanged. An
// absent name gives null, which callers must rule out before they dereference.
const Function* library_function_named(const Module& module, std::string_view name) {
    for (const Function& f : module.functions)
        if (f.name == name) return &f;
    return nullptr;
}

// What shape_of tallies for one function. binary counts every binary operator, so it includes the
// multiplications and additions that are also counted on their own.
struct KernelShape {
    int binary = 0;
    int multiplications = 0;
    int additions = 0;
    int bitcasts = 0;
    int math = 0;
    std::vector<std::string> top_level_calls;  // callee names, in order
    std::vector<std::uint32_t> u32_literals;
    bool only_flat_statements = true;  // evaluation points, returns, stores and calls
};

// Works in two passes. The first counts over all of the function's expressions, whether or not a
// statement uses them; the second reads the statements of the first block, where order matters. An
// operator added to a kernel changes the counts even if its result is never used.
KernelShape shape_of(const Module& module, const Function& f) {
    KernelShape shape;
    for (ExpressionHandle h = 0; h < f.expressions.size(); ++h) {
        const Expression& e = f.expressions[h];
        if (e.kind == ExpressionKind::Binary) {
            ++shape.binary;
            // The comparison adds 1 or 0. Other operators, such as a subtraction, show up in
            // binary alone.
            shape.multiplications += e.binary == BinaryOperator::Multiply;
            shape.additions += e.binary == BinaryOperator::Add;
        }
        // A Conversion without the bitcast flag is left out of the count.
        shape.bitcasts += e.kind == ExpressionKind::Conversion && e.bitcast;
        shape.math += e.kind == ExpressionKind::Math;
        // Only literals of the unsigned scalar kind are kept, in expression order and with
        // repeats. A seed that lowered to a signed or abstract literal would not be found here.
        if (e.kind == ExpressionKind::Literal && e.literal.scalar.kind == ScalarKind::Uint)
            shape.u32_literals.push_back(static_cast<std::uint32_t>(e.literal.bits));
    }
    // Statements of further blocks are not visited: calls in them go unlisted, and a statement in
    // this block of any kind but the four below clears the flag instead. at(0) throws if the
    // function has no block.
    for (const Statement& s : f.blocks.at(0)) {
        if (s.kind == StatementKind::Call) shape.top_level_calls.push_back(module.functions.at(s.function).name);
        const bool flat = s.kind == StatementKind::Emit || s.kind == StatementKind::Return ||
                          s.kind == StatementKind::Store || s.kind == StatementKind::Call;
        // Once false the flag stays false, whatever flat statements follow.
        shape.only_flat_statements = shape.only_flat_statements && flat;
    }
    return shape;
}

bool contains(const std::vector<std::uint32_t>& values, std::uint32_t value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

TEST(DeterminismLibrary, DefinesEveryTargetHelperOnce) {
    const Module module = lowered_library();
    // Pins the length of the list itself, so a name dropped from it by accident fails here instead
    // of quietly going unchecked.
    ASSERT_EQ(std::size(kTargetHelpers), 115u);
    std::map<std::string, int> defined;
    for (const Function& f : module.functions) ++defined[f.name];
    // Indexing the map creates a zero count for an absent name, so a missing helper reports 0 and
    // a doubled one 2.
    for (const char* name : kTargetHelpers) EXPECT_EQ(defined[name], 1) << name;
}

// The bit-trick kernels: one argument, a result, straight-line bodies, and
// only barriers called.
TEST(DeterminismLibrary, BitTrickKernelsHaveTheRecognisedShape) {
    struct Case {
        const char* name;
        int binary;
        int math;
        std::size_t barrier_calls;
        std::uint32_t seed;
    };
    // The counts are exact, not limits: rewriting a kernel with one more operator or barrier fails
    // its row even if the results stay the same.
    const Case cases[] = {{"det_rcp", 11, 1, 3, 0x7EF311C3u}, {"det_inverse_sqrt", 15, 1, 7, 0x5F3759DFu}};
    const Module module = lowered_library();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Function* f = library_function_named(module, c.name);
        // A failed ASSERT leaves the whole test, so later rows are not checked either.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->arguments.size(), 1u);
        EXPECT_TRUE(f->result.has_value());
        const KernelShape shape = shape_of(module, *f);
        EXPECT_TRUE(shape.only_flat_statements);
        EXPECT_EQ(shape.binary, c.binary);
        EXPECT_EQ(shape.bitcasts, 2);
        EXPECT_EQ(shape.math, c.math);
        // Compares against a list of that many equal names, which checks the count and each callee
        // at once: det_rcp must give det_barrier three times and nothing else.
        EXPECT_EQ(shape.top_level_calls, std::vector<std::string>(c.barrier_calls, "det_barrier"));
        EXPECT_TRUE(contains(shape.u32_literals, c.seed));
    }
}

// det_dotN: two arguments of one vector type, N products summed by N - 1
// additions, and 2N barrier calls (both vectors, every product, every
// partial sum but the last).
TEST(DeterminismLibrary, DotKernelsHaveTheRecognisedShape) {
    const Module module = lowered_library();
    for (int n = 2; n <= 4; ++n) {
        const std::string name = "det_dot" + std::to_string(n);
        SCOPED_TRACE(name);
        const Function* f = library_function_named(module, name);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->arguments.size(), 2u);
        // Compares type handles, so the two arguments must share one entry of the module's type
        // table.
        EXPECT_EQ(f->arguments[0].type, f->arguments[1].type);
        EXPECT_TRUE(f->result.has_value());
        const KernelShape shape = shape_of(module, *f);
        EXPECT_EQ(shape.multiplications, n);
        EXPECT_EQ(shape.additions, n - 1);
        // With the two counts above, this leaves room for no other operator. For n = 3 that is 3
        // products and 2 additions, 5 in all.
        EXPECT_EQ(shape.binary, 2 * n - 1);
        // Must stop the test on a mismatch, because the lines below index the list.
        ASSERT_EQ(shape.top_level_calls.size(), static_cast<std::size_t>(2 * n));
        const std::string vector_barrier = "det_barrier" + std::to_string(n);
        EXPECT_EQ(shape.top_level_calls[0], vector_barrier);
        EXPECT_EQ(shape.top_level_calls[1], vector_barrier);
        // The remaining 2n - 2 calls are n products and n - 2 partial sums, all scalar. For n = 4
        // that is 4 + 2 = 6; for n = 2 only the two products remain.
        for (std::size_t i = 2; i < shape.top_level_calls.size(); ++i)
            EXPECT_EQ(shape.top_level_calls[i], "det_barrier");
    }
}

}  // namespace
}  // namespace qv::shader_check::wgsl
