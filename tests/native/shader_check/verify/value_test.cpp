// Abstract values: building them from IR types, paths, joins, widening and
// the range tests.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "shader_check/verify/value.hpp"

namespace qv::shader_check::verify::ir::value {
namespace {

// An interval with its fields as given, no rule applied.
Interval raw(float lo, float hi, bool nan = false, bool pos_inf = false, bool neg_inf = false, bool neg_zero = false) {
    // Goes round make, so may_neg_zero stays false unless asked for. The widening and equality
    // tests depend on that to tell a flag set by an operation from one present at the start.
    return Interval{lo, hi, nan, pos_inf, neg_inf, neg_zero};
}

using shader_check::wgsl::TypeArena;
using shader_check::wgsl::TypeHandle;

// The threshold at which a widened float bound lands.
constexpr float kMax = std::numeric_limits<float>::max();

// Unwraps a type built by the arena. It returns a value, so it cannot use the ASSERT macros; a
// failure is recorded with its message and kNoType lets the test run on.
TypeHandle ok(Result<TypeHandle, std::string> r) {
    EXPECT_TRUE(r.ok()) << (r ? "" : r.error());
    return r ? *r : shader_check::wgsl::kNoType;
}

// Built through make, so flt(0, 1) carries may_neg_zero and is unequal to raw(0, 1). Bounds must
// be ordered and finite, as the result is dereferenced unchecked.
Value flt(float lo, float hi) { return Value::of_float(*Interval::make(lo, hi)); }
Value composite(std::vector<Value> lanes) { return Value::of_composite(std::move(lanes)); }
// An error is recorded as a failure before opaque is returned, so a case that expects opaque
// cannot pass by way of an error.
Value from(const TypeArena& types, TypeHandle t, std::optional<std::pair<float, float>> range = std::nullopt) {
    auto r = Value::from_inner(types, t, range);
    EXPECT_TRUE(r.ok()) << (r ? "" : r.error().message);
    return r ? *r : Value::opaque();
}

TEST(ValueFromInner, ScalarsByKindAndDeclaredRange) {
    TypeArena types;
    const TypeHandle i32 = ok(types.scalar(shader_check::wgsl::kI32));
    const TypeHandle u32 = ok(types.scalar(shader_check::wgsl::kU32));
    const TypeHandle f32 = ok(types.scalar(shader_check::wgsl::kF32));
    const TypeHandle boolean = ok(types.scalar(shader_check::wgsl::kBool));
    const TypeHandle atomic_u32 = ok(types.atomic(shader_check::wgsl::kU32));
    const TypeHandle abstract = ok(types.scalar(shader_check::wgsl::kAbstractFloat));
    const TypeHandle sampler = ok(types.sampler(false));
    const TypeHandle pointer = ok(types.pointer(f32, shader_check::wgsl::AddressSpace::Function, {true, true}));
    // A declared range is clipped to the type and cut to whole numbers: -3 becomes 0 for u32, and
    // 1.5..9.9 becomes 1..9. The clipping limit is the type's limit as a float, so 1e10 gives
    // 2147483648 for i32, one above the largest value, because 2147483647 has no exact single.
    // Without a range the exact limits appear. Booleans ignore the range.
    struct Case {
        TypeHandle type;
        std::optional<std::pair<float, float>> range;
        Value expected;
    } cases[] = {
        {i32, std::pair{-5.0f, 1e10f}, Value::of_int(-5, 2147483648LL)},
        {i32, std::nullopt, Value::of_int(-2147483648LL, 2147483647LL)},
        {u32, std::pair{-3.0f, 7.0f}, Value::of_int(0, 7)},
        {u32, std::pair{0.0f, 1e30f}, Value::of_int(0, 4294967296LL)},
        {u32, std::nullopt, Value::of_int(0, 4294967295LL)},
        {atomic_u32, std::pair{1.5f, 9.9f}, Value::of_int(1, 9)},
        {boolean, std::pair{5.0f, 6.0f}, Value::of_bool(true, true)},
        {f32, std::nullopt, Value::of_float(Interval::full())},
        {f32, std::pair{-1.0f, 2.0f}, flt(-1, 2)},
        {abstract, std::nullopt, Value::opaque()},
        {sampler, std::nullopt, Value::opaque()},
        {pointer, std::nullopt, Value::opaque()},
    };
    for (const Case& c : cases) {
        const Value v = from(types, c.type, c.range);
        EXPECT_EQ(v, c.expected) << types.render(c.type) << ": " << v.render();
    }
}

// The same declared range reaches each leaf and is converted by the leaf's own kind: in the
// structure, 0..1 is an integer range for member a and a float range for the lanes of b.
TEST(ValueFromInner, VectorsMatricesArraysAndStructsLaneByLane) {
    TypeArena types;
    const TypeHandle v3 = ok(types.vector(shader_check::wgsl::kF32, 3));
    const TypeHandle m2x3 = ok(types.matrix(shader_check::wgsl::kF32, 2, 3));
    const TypeHandle u32 = ok(types.scalar(shader_check::wgsl::kU32));
    // A runtime array has no length to expand, so it becomes one element standing for all; the
    // fixed array of four below becomes four separate lanes.
    const TypeHandle runtime = ok(types.array(u32, std::nullopt));
    const TypeHandle four = ok(types.array(ok(types.scalar(shader_check::wgsl::kF32)), 4));
    const TypeHandle s = ok(types.structure("S", {{"a", u32, {}, {}, {}}, {"b", v3, {}, {}, {}}}));
    const Value unit = flt(0, 1);
    EXPECT_EQ(from(types, v3, std::pair{0.0f, 1.0f}), composite({unit, unit, unit}));
    // The expected lanes also come from make, so the comparison above would hold even if neither
    // side had the -0 flag. This line pins it down.
    EXPECT_TRUE(from(types, v3, std::pair{0.0f, 1.0f}).as_composite()->lanes[2].as_float()->may_neg_zero);
    EXPECT_EQ(from(types, m2x3, std::pair{0.0f, 1.0f}),
              composite({composite({unit, unit, unit}), composite({unit, unit, unit})}));
    EXPECT_EQ(from(types, runtime, std::pair{0.0f, 7.0f}), Value::of_array(Value::of_int(0, 7), std::nullopt));
    EXPECT_EQ(from(types, four, std::pair{0.0f, 1.0f}), composite({unit, unit, unit, unit}));
    EXPECT_EQ(from(types, s, std::pair{0.0f, 1.0f}), composite({Value::of_int(0, 1), composite({unit, unit, unit})}));
}

TEST(ValueFromInner, AnUnorderedFloatRangeIsAnInternalError) {
    TypeArena types;
    const TypeHandle v2 = ok(types.vector(shader_check::wgsl::kF32, 2));
    const TypeHandle i32 = ok(types.scalar(shader_check::wgsl::kI32));
    // The bounds are reversed. The error has to come back through the vector's lanes as a result,
    // not be lost in one lane.
    auto r = Value::from_inner(types, v2, std::pair{1.0f, 0.0f});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "assertion failed: lo.is_finite() && hi.is_finite() && lo <= hi");
    // Integer lanes take any range; a NaN bound is raised to the type's limit.
    EXPECT_EQ(from(types, i32, std::pair{std::numeric_limits<float>::quiet_NaN(), 3.0f}),
              Value::of_int(-2147483648LL, 3));
}

// An array of up to 65536 elements gets a lane per element; from 65537 on, a single element stands
// for all of them and only the length is kept.
TEST(ValueFromInner, HugeArraysAreSummarisedByOneElement) {
    TypeArena types;
    const TypeHandle f32 = ok(types.scalar(shader_check::wgsl::kF32));
    const TypeHandle huge = ok(types.array(f32, 100000000u));
    const TypeHandle bound = ok(types.array(f32, 65536u));
    const TypeHandle past = ok(types.array(f32, 65537u));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(from(types, huge), Value::of_array(Value::of_float(Interval::full()), 100000000u));
    EXPECT_EQ(Value::zero_inner(types, huge), Value::of_array(Value::of_float(Interval::zero()), 100000000u));
    // The limit covers both calls above, so neither may do work that grows with the 100,000,000
    // elements.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(from(types, bound).as_composite()->lanes.size(), 65536u);
    EXPECT_EQ(from(types, past), Value::of_array(Value::of_float(Interval::full()), 65537u));
    // Writes into the summary are weak and reads join.
    Value v = from(types, past, std::pair{0.0f, 1.0f});
    // Element 60000 shares its summary with the others, so 5 is joined to 0..1 and the read of
    // element 3 below sees 0..5.
    EXPECT_TRUE(v.write_path(std::vector<std::uint64_t>{60000}, flt(5, 5)));
    EXPECT_EQ(*v.read_path(std::vector<std::uint64_t>{3}), flt(0, 5));
    // The length still guards the summary: 65537 is one past the last index.
    EXPECT_FALSE(v.write_path(std::vector<std::uint64_t>{65537}, flt(5, 5)));
}

TEST(ValueFromInner, StructureChainsThatMultiplyLanesAreOpaque) {
    // Each structure holds two of the one before: 2^26 lanes (256 MiB of
    // memory, a valid type) at the end.
    TypeArena types;
    // Reused as the member type of the next level, so each pass doubles the lanes: 2, 4, 8 and so
    // on up to 67,108,864. No single structure has more than two members, so the limit has to
    // count lanes over the whole tree.
    TypeHandle t = ok(types.scalar(shader_check::wgsl::kF32));
    for (int level = 0; level < 26; ++level)
        t = ok(types.structure("S" + std::to_string(level), {{"a", t, {}, {}, {}}, {"b", t, {}, {}, {}}}));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(from(types, t), Value::opaque());
    EXPECT_EQ(Value::zero_inner(types, t), Value::opaque());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(ValueFromInner, TypesNestedPastTheDepthBoundAreOpaque) {
    TypeArena types;
    TypeHandle t = ok(types.scalar(shader_check::wgsl::kU32));
    std::vector<TypeHandle> levels;
    // levels[k] is the scalar inside k + 1 arrays. Each array has one element, so the number of
    // lanes never grows and depth alone decides the outcome.
    for (int level = 0; level < 300; ++level) levels.push_back(t = ok(types.array(t, 1u)));
    // 255 arrays around the scalar: 256 levels of value.
    const Value deep = from(types, levels[254], std::pair{0.0f, 1.0f});
    // One index for each of the 255 arrays, which ends at the scalar itself.
    std::vector<std::uint64_t> path(255, 0);
    EXPECT_EQ(*deep.read_path(path), Value::of_int(0, 1));
    // One array more makes 257 levels, and the whole value becomes opaque, not just its innermost
    // part.
    EXPECT_EQ(from(types, levels[255]), Value::opaque());
    EXPECT_EQ(Value::zero_inner(types, levels[299]), Value::opaque());
}

TEST(ValueZeroInner, ZeroLanesByKind) {
    TypeArena types;
    const TypeHandle u32 = ok(types.scalar(shader_check::wgsl::kU32));
    const TypeHandle runtime = ok(types.array(u32, std::nullopt));
    const TypeHandle v2 = ok(types.vector(shader_check::wgsl::kF32, 2));
    const TypeHandle b = ok(types.scalar(shader_check::wgsl::kBool));
    const TypeHandle i32 = ok(types.scalar(shader_check::wgsl::kI32));
    EXPECT_EQ(Value::zero_inner(types, runtime), Value::of_array(Value::of_int(0, 0), std::nullopt));
    EXPECT_EQ(Value::zero_inner(types, v2),
              composite({Value::of_float(Interval::zero()), Value::of_float(Interval::zero())}));
    // The arguments are can_false and can_true, in that order: a zero boolean can be false and
    // cannot be true.
    EXPECT_EQ(Value::zero_inner(types, b), Value::of_bool(true, false));
    EXPECT_EQ(Value::zero_inner(types, i32), Value::of_int(0, 0));
}

TEST(ValuePaths, AccessAndRead) {
    const Value pair = composite({flt(0, 1), flt(2, 3)});
    const Value array = Value::of_array(flt(4, 5), std::nullopt);
    EXPECT_FALSE(pair.access_index(2).has_value());
    // access_index needs a definite lane and refuses the unknown index, whereas read_path further
    // down answers it by joining the lanes.
    EXPECT_FALSE(pair.access_index(kUnknownIndex).has_value());
    EXPECT_EQ(*pair.access_index(1), flt(2, 3));
    // Without a length there is nothing to check the index against, so any known index gives the
    // summary element.
    EXPECT_EQ(*array.access_index(1000), flt(4, 5));
    const Value p = Value::pointer(Place{Root{RootKind::Global, 3}, {0}});
    // Indexing a pointer reads nothing: it yields a pointer whose path is one step longer.
    EXPECT_EQ(*p.access_index(1), Value::pointer(Place{Root{RootKind::Global, 3}, {0, 1}}));
    EXPECT_FALSE(flt(0, 1).access_index(0).has_value());

    const std::vector<std::uint64_t> unknown{kUnknownIndex};
    // The lanes 0..1 and 2..3 join to their hull 0..3, which also covers the gap between 1 and 2.
    const Value joined = *pair.read_path(unknown);
    EXPECT_EQ(joined, flt(0, 3));
    EXPECT_TRUE(joined.as_float()->may_neg_zero);
    EXPECT_EQ(*array.read_path(std::vector<std::uint64_t>{1000}), flt(4, 5));
    EXPECT_EQ(*array.read_path(unknown), flt(4, 5));
    // An empty path names the value itself.
    EXPECT_EQ(*pair.read_path({}), pair);
    // The unknown index has no lane to join here, so there is no value, not an opaque one.
    EXPECT_FALSE(composite({}).read_path(unknown).has_value());
    // The second step would have to enter a float, which has no lanes.
    EXPECT_FALSE(pair.read_path(std::vector<std::uint64_t>{0, 0}).has_value());
    const Value nested = composite({pair, composite({flt(6, 7), flt(8, 9)})});
    // The unknown step covers both rows and the known step picks lane 1 in each: 2..3 and 8..9
    // give 2..9.
    EXPECT_EQ(*nested.read_path(std::vector<std::uint64_t>{kUnknownIndex, 1}), flt(2, 9));
}

TEST(ValuePaths, StrongAndWeakWrites) {
    Value three = composite({flt(0, 1), flt(2, 3), flt(4, 5)});
    // A copy taken up front, to show that a refused write changes nothing.
    const Value before = three;
    EXPECT_FALSE(three.write_path(std::vector<std::uint64_t>{5}, flt(9, 9)));
    EXPECT_EQ(three, before);
    // With a known lane the write is strong: lane 1 becomes exactly 9, and the old 2..3 is gone.
    EXPECT_TRUE(three.write_path(std::vector<std::uint64_t>{1}, flt(9, 9)));
    EXPECT_EQ(three, composite({flt(0, 1), flt(9, 9), flt(4, 5)}));

    Value pair = composite({flt(0, 1), flt(2, 3)});
    // Any lane may be the target, so each one keeps its old values and gains 4: 0..1 becomes 0..4
    // and 2..3 becomes 2..4.
    EXPECT_TRUE(pair.write_path(std::vector<std::uint64_t>{kUnknownIndex}, flt(4, 4)));
    EXPECT_EQ(pair, composite({flt(0, 4), flt(2, 4)}));

    // Below an array the write is weak: the element keeps its values.
    Value array = Value::of_array(flt(0, 1), 4);
    EXPECT_TRUE(array.write_path(std::vector<std::uint64_t>{2}, flt(7, 7)));
    EXPECT_EQ(array, Value::of_array(flt(0, 7), 4));
    // Index 4 is one past the end of an array of length 4; the write is refused and the summary
    // keeps 0..7.
    EXPECT_FALSE(array.write_path(std::vector<std::uint64_t>{4}, flt(9, 9)));
    EXPECT_EQ(array, Value::of_array(flt(0, 7), 4));

    // A weak write that fails deeper leaves the target as it was.
    Value rows = composite({composite({flt(0, 0)}), composite({flt(1, 1)})});
    const Value rows_before = rows;
    EXPECT_FALSE(rows.weak_write_path(std::vector<std::uint64_t>{0, 3}, flt(5, 5)));
    EXPECT_EQ(rows, rows_before);
    // Unlike write_path, this joins even when the path is fully known: 1 becomes 1..5 and not 5.
    EXPECT_TRUE(rows.weak_write_path(std::vector<std::uint64_t>{1, 0}, flt(5, 5)));
    EXPECT_EQ(rows, composite({composite({flt(0, 0)}), composite({flt(1, 5)})}));
    EXPECT_FALSE(flt(0, 1).write_path(std::vector<std::uint64_t>{kUnknownIndex}, flt(2, 2)));
}

TEST(ValueJoin, LikeValuesJoinAndUnlikeOnesAreOpaque) {
    const Value p = Value::pointer(Place{Root{RootKind::Local, 1}, {0}});
    const Value q = Value::pointer(Place{Root{RootKind::Local, 1}, {1}});
    const Value r = Value::pointer(Place{Root{RootKind::Argument, 1}, {0}});
    // Two lane counts, two kinds or two pointer targets have no common form and lose everything to
    // opaque. Arrays of different lengths still join their elements and drop only the length. For
    // images the left operand supplies the name and dimensions, so swapping a and b can change the
    // result.
    struct Case {
        const char* name;
        Value a, b, expected;
    } cases[] = {
        {"int and float", Value::of_int(0, 1), flt(0, 1), Value::opaque()},
        {"two and three lanes", composite({flt(0, 1), flt(0, 1)}), composite({flt(0, 1), flt(0, 1), flt(0, 1)}),
         Value::opaque()},
        {"pointers to different paths", p, q, Value::opaque()},
        {"pointers to different roots", p, r, Value::opaque()},
        {"same pointer", p, p, p},
        {"floats", flt(0, 1), flt(3, 4), flt(0, 4)},
        {"ints", Value::of_int(-3, 1), Value::of_int(0, 9), Value::of_int(-3, 9)},
        {"bools", Value::of_bool(true, false), Value::of_bool(false, true), Value::of_bool(true, true)},
        {"arrays of one length", Value::of_array(flt(0, 1), 4), Value::of_array(flt(2, 3), 4),
         Value::of_array(flt(0, 3), 4)},
        {"arrays of two lengths", Value::of_array(flt(0, 1), 4), Value::of_array(flt(2, 3), 5),
         Value::of_array(flt(0, 3), std::nullopt)},
        {"images", Value::of_image("t", flt(0, 1), {{4, 4}}), Value::of_image("u", flt(2, 3), {}),
         Value::of_image("t", flt(0, 3), {{4, 4}})},
        {"samplers", Value::sampler(), Value::sampler(), Value::sampler()},
        {"opaque", Value::opaque(), flt(0, 1), Value::opaque()},
    };
    for (const Case& c : cases) EXPECT_EQ(c.a.join(c.b), c.expected) << c.name << ": " << c.a.join(c.b).render();
}

TEST(ValueWiden, MovingBoundsJumpToTheirThresholds) {
    // A bound that moves outward goes straight to its threshold, so one that grows a step at a
    // time settles at once. Integer ranges carry no signedness: the upper threshold is the largest
    // u32 and the lower one the smallest i32.
    EXPECT_EQ(Value::of_int(0, 3).widen(Value::of_int(0, 4)), Value::of_int(0, 4294967295LL));
    EXPECT_EQ(Value::of_int(0, 3).widen(Value::of_int(-1, 3)), Value::of_int(-2147483648LL, 3));
    // The new range lies inside the old one, so neither bound moves and nothing shrinks.
    EXPECT_EQ(Value::of_int(0, 3).widen(Value::of_int(1, 2)), Value::of_int(0, 3));
    // A bound already past its threshold is not pulled back inside it.
    EXPECT_EQ(Value::of_int(0, 3).widen(Value::of_int(-5000000000LL, 3)), Value::of_int(-5000000000LL, 3));
    // Only the low bound moved, so only it jumps; the high bound stays at 1.
    const Value w = flt(0, 1).widen(flt(-1, 1));
    EXPECT_EQ(w, flt(-kMax, 1));
    EXPECT_EQ(flt(0, 1).widen(flt(0, 2)), flt(0, kMax));
    // An empty range has no earlier bounds that could have moved, so the new ones are taken as
    // they are, with no jump to kMax.
    EXPECT_EQ(Value::of_float(Interval::empty()).widen(flt(2, 3)), Value::of_float(raw(2, 3)));
    // The hull of the two ranges reaching zero sets -0.
    EXPECT_TRUE(Value::of_float(raw(-2, -1)).widen(Value::of_float(raw(1, 2))).as_float()->may_neg_zero);
    EXPECT_EQ(composite({Value::of_int(0, 1)}).widen(composite({Value::of_int(0, 2)})),
              composite({Value::of_int(0, 4294967295LL)}));
    // The left operand's length is kept here, where join would drop it because 4 and 5 differ.
    EXPECT_EQ(Value::of_array(Value::of_int(0, 1), 4).widen(Value::of_array(Value::of_int(0, 2), 5)),
              Value::of_array(Value::of_int(0, 4294967295LL), 4));
    EXPECT_EQ(Value::of_int(0, 1).widen(flt(0, 1)), Value::opaque());
}

TEST(ValueTests, FiniteWithinAndNonzeroNorm) {
    Value nan = flt(0, 1);
    // Sets the flag directly on the payload, because make takes bounds alone. std::get throws if
    // the payload holds another kind, so this works for float values only.
    std::get<Interval>(nan.payload()).may_nan = true;
    EXPECT_FALSE(Value::of_float(Interval::empty()).finite_only());
    EXPECT_TRUE(flt(0, 1).finite_only());
    EXPECT_FALSE(nan.finite_only());
    // No lanes means no counterexample, so an empty composite passes, while the empty interval
    // above does not.
    EXPECT_TRUE(composite({}).finite_only());
    EXPECT_TRUE(Value::of_array(Value::of_int(0, 1), std::nullopt).finite_only());
    EXPECT_FALSE(Value::sampler().finite_only());
    EXPECT_FALSE(nan.within(0, 1));
    EXPECT_TRUE(nan.within_allow_nan(0, 1));
    // The empty interval passes the lenient test and fails the strict one on the next line;
    // swapping the two tests would change the answer for a lane without finite values.
    EXPECT_TRUE(Value::of_float(Interval::empty()).within_allow_nan(0, 1));
    EXPECT_FALSE(Value::of_float(Interval::empty()).within(0, 1));
    EXPECT_TRUE(composite({flt(0, 1), Value::of_int(0, 1)}).within(0, 1));
    EXPECT_FALSE(composite({flt(0, 1), Value::of_int(0, 2)}).within(0, 1));
    EXPECT_FALSE(Value::of_bool(true, true).within(0, 1));
    // An image is judged by its sample range.
    EXPECT_TRUE(Value::of_image("t", flt(0, 1), {}).within(0, 1));
    // One lane that excludes zero is enough: 0.5..1 keeps the norm positive even when the first
    // lane is 0. In the next case both lanes can be 0 together.
    EXPECT_TRUE(composite({flt(0, 1), flt(0.5f, 1)}).definitely_nonzero_norm());
    EXPECT_FALSE(composite({flt(0, 1), flt(-1, 1)}).definitely_nonzero_norm());
    EXPECT_FALSE(Value::of_int(1, 2).definitely_nonzero_norm());
}

TEST(ValueEquality, FloatBoundsNumericallyEverythingElseExactly) {
    // The bounds 0.0 and -0.0 compare equal as numbers; whether -0 can occur is told by the flag,
    // which is compared separately.
    EXPECT_EQ(Value::of_float(raw(0.0f, 1, false, false, false, true)),
              Value::of_float(raw(-0.0f, 1, false, false, false, true)));
    EXPECT_NE(flt(0, 1), Value::of_float(raw(0, 1)));  // may_neg_zero differs
    EXPECT_NE(Value::of_int(0, 1), Value::of_bool(true, true));
    EXPECT_NE(Value::of_image("t", flt(0, 1), {}), Value::of_image("u", flt(0, 1), {}));
    EXPECT_NE(Value::of_array(flt(0, 1), 3), Value::of_array(flt(0, 1), std::nullopt));
    EXPECT_EQ(Value::opaque(), Value::opaque());
}

TEST(ValueClone, CopiesAreIndependent) {
    Value original = composite({Value::of_array(flt(0, 1), 2), Value::of_image("t", flt(0, 1), {{1, 2}})});
    Value copy = original.clone();
    EXPECT_EQ(copy, original);
    // Index 0 enters the array, where the write is weak, so the copy shows 0..5. Storage shared
    // with the original would make the next check read 0..5 as well.
    EXPECT_TRUE(copy.write_path(std::vector<std::uint64_t>{0, 0}, flt(5, 5)));
    EXPECT_EQ(*original.read_path(std::vector<std::uint64_t>{0, 0}), flt(0, 1));
    EXPECT_EQ(*copy.read_path(std::vector<std::uint64_t>{0, 0}), flt(0, 5));
    EXPECT_EQ(Value::splat(flt(1, 2), 3), composite({flt(1, 2), flt(1, 2), flt(1, 2)}));
}

TEST(ValuePlaces, EqualityAndHashingByContent) {
    // Each lookup builds a fresh Place, so a match has to come from the content: root kind, root
    // number and path. The misses below change the kind and then the path.
    std::unordered_set<Place, PlaceHash> places;
    places.insert(Place{Root{RootKind::Global, 3}, {0, 1}});
    EXPECT_TRUE(places.count(Place{Root{RootKind::Global, 3}, {0, 1}}));
    EXPECT_FALSE(places.count(Place{Root{RootKind::Local, 3}, {0, 1}}));
    EXPECT_FALSE(places.count(Place{Root{RootKind::Global, 3}, {0}}));
    std::unordered_set<Root, RootHash> roots{Root{RootKind::Alias, 0}};
    EXPECT_TRUE(roots.count(Root{RootKind::Alias, 0}));
    EXPECT_FALSE(roots.count(Root{RootKind::Argument, 0}));
}

TEST(ValueListForms, CompositeOfLaneBoundsOrNone) {
    const std::vector<Interval> lanes{*Interval::make(-1, 4), *Interval::make(0, 1)};
    // The negative part of a lane is cut off before the root, so -1..4 is treated as 0..4.
    EXPECT_EQ(*nonnegative_sqrt_lanes(lanes),
              composite({Value::of_float(Interval::make(0, 4)->sqrt()), Value::of_float(Interval::make(0, 1)->sqrt())}));
    const std::vector<Interval> with_empty{*Interval::make(0, 1), Interval::empty()};
    // One empty lane withdraws the whole composite; the sound lane before it is not returned
    // alone.
    EXPECT_FALSE(nonnegative_sqrt_lanes(with_empty).has_value());
    // The callback gets each lane as a Value and may decline with nullopt. Adding a lane to itself
    // treats the operands as independent: -1..4 gives -2..8.
    const auto doubled = bounded_lanes(lanes, [](const Value& lane) -> std::optional<Interval> {
        return lane.as_float()->add(*lane.as_float());
    });
    EXPECT_EQ(*doubled, composite({flt(-2, 8), flt(0, 2)}));
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::value
