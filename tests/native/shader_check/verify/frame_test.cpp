// Frames where control flow meets: values join, facts survive only when both
// flows hold them, a non-zero norm recorded on one side survives when the
// other side's value proves it; relation equality and root slots.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "shader_check/verify/frame.hpp"

namespace qv::shader_check::verify::ir::frame_test {
namespace {

using value::Interval;
using value::Place;
using value::Root;
using value::RootKind;
using value::Value;

Value flt(float lo, float hi) { return Value::of_float(*Interval::make(lo, hi)); }
// An empty path stands for the whole local; local(1, {0, 2}) is lane 2 of lane 0 of local 1.
Place local(std::uint64_t index, std::vector<std::uint64_t> path = {}) {
    return Place{Root{RootKind::Local, index}, std::move(path)};
}
Place global(std::uint64_t index) { return Place{Root{RootKind::Global, index}, {}}; }

// Two locals, one global; facts of every map.
Frame sample_frame() {
    // Each container that same_frame compares gets at least one entry, so losing any of them in a
    // copy or a join shows up as a difference.
    Frame f;
    f.arguments = {flt(0, 1)};
    f.globals = {Value::of_int(0, 3)};
    f.locals = {flt(2, 3), Value::of_composite({flt(0, 0), flt(1, 2)})};
    f.aliases = {{global(0), flt(5, 6)}};
    f.values = {{7u, flt(1, 1)}};
    f.place_abs_min = {{local(0), 2.0f}};
    f.expr_abs_min = {{7u, 1.0f}};
    f.expr_relations = {{7u, relation::NormOf{local(1)}}};
    f.place_relations = {{local(1), relation::NonZeroNorm{}}, {local(0), relation::Offset{local(1), 1.5f}}};
    f.place_roots = {{local(0, {1}), Root{RootKind::Local, 2}}};
    return f;
}

// A member added to Frame has to be added here and in sample_frame(), or the copy and join tests
// will not notice when it is lost.
bool same_frame(const Frame& a, const Frame& b) {
    return a.arguments == b.arguments && a.globals == b.globals && a.locals == b.locals && a.aliases == b.aliases &&
           a.values == b.values && a.place_abs_min == b.place_abs_min && a.expr_abs_min == b.expr_abs_min &&
           a.expr_relations == b.expr_relations && a.place_relations == b.place_relations &&
           a.place_roots == b.place_roots;
}

// Equal facts on both sides must survive and equal values must not widen, so joining a frame with
// its copy changes nothing.
TEST(FrameJoin, WithItsCopyKeepsEveryFact) {
    Frame f = sample_frame();
    const Frame copy = f;
    f.join(copy);
    EXPECT_TRUE(same_frame(f, copy));
}

TEST(FrameCopy, IsIndependentOfTheOriginal) {
    Frame f = sample_frame();
    Frame copy = f;
    // The write goes into a lane inside a composite, not to a whole local, so lanes shared between
    // copy and original would be found out. The original is compared with a newly built frame,
    // which the copy cannot have touched.
    ASSERT_TRUE(copy.locals[1].write_path(std::vector<std::uint64_t>{0}, flt(9, 9)));
    copy.place_relations.clear();
    EXPECT_TRUE(same_frame(f, sample_frame()));
}

// An empty optional means that the side holds no relation. kept tells whether the fact is still
// there after the join.
struct RelationCase {
    const char* name;
    std::optional<Relation> mine;
    std::optional<Relation> theirs;
    bool kept;
};

class FrameJoinRelations : public ::testing::TestWithParam<RelationCase> {};

// The same rule for facts by place and facts by expression.
TEST_P(FrameJoinRelations, KeepOnlyWhatBothSidesHoldEqually) {
    const RelationCase& c = GetParam();
    Frame mine;
    Frame theirs;
    if (c.mine) {
        // The same relation goes in under a place and under an expression handle, so one table
        // tests both maps.
        mine.place_relations.emplace(local(4), *c.mine);
        mine.expr_relations.insert_or_assign(3u, *c.mine);
    }
    if (c.theirs) {
        theirs.place_relations.emplace(local(4), *c.theirs);
        theirs.expr_relations.insert_or_assign(3u, *c.theirs);
    }
    mine.join(theirs);
    EXPECT_EQ(mine.place_relations.size(), c.kept ? 1u : 0u);
    EXPECT_EQ(mine.expr_relations.size(), c.kept ? 1u : 0u);
}

// Most rows that are dropped are near misses, differing in one part such as the path, the root
// kind, the axis or the order of operands. An equality that ignored that part would keep the fact
// and fail the row.
INSTANTIATE_TEST_SUITE_P(
    Relations, FrameJoinRelations,
    ::testing::Values(
        RelationCase{"equal_places", relation::SquaredNorm{local(1, {0, 2})}, relation::SquaredNorm{local(1, {0, 2})}, true},
        RelationCase{"other_path", relation::SquaredNorm{local(1, {0, 2})}, relation::SquaredNorm{local(1, {0})}, false},
        RelationCase{"other_root_kind", relation::LessThan{local(1)}, relation::LessThan{global(1)}, false},
        RelationCase{"other_variant_same_field", relation::InverseSqrt{local(1)}, relation::InverseNorm{local(1)}, false},
        RelationCase{"one_side_only", relation::ArrayLength{Root{RootKind::Global, 2}}, std::nullopt, false},
        RelationCase{"other_side_only", std::nullopt, relation::ArrayLength{Root{RootKind::Global, 2}}, false},
        RelationCase{"texture_bytes", relation::InImage{std::string("a\0b", 3)}, relation::InImage{std::string("a\0c", 3)}, false},
        RelationCase{"texture_equal", relation::ImageDimension{"height", 1}, relation::ImageDimension{"height", 1}, true},
        RelationCase{"texture_axis", relation::ImageUpperIndexAxis{"height", 0}, relation::ImageUpperIndexAxis{"height", 1}, false},
        RelationCase{"axes_mask", relation::InImageAxes{"t", 3}, relation::InImageAxes{"t", 1}, false},
        RelationCase{"offset_value", relation::Offset{local(0), 1.0f}, relation::Offset{local(0), 2.0f}, false},
        RelationCase{"difference_order", relation::Difference{local(0), local(1)}, relation::Difference{local(1), local(0)}, false},
        RelationCase{"budget_equal", relation::BudgetTerms{0x3F800000u, 5}, relation::BudgetTerms{0x3F800000u, 5}, true},
        RelationCase{"budget_sources", relation::BudgetTerms{0x3F800000u, 5}, relation::BudgetTerms{0x3F800000u, 4}, false},
        RelationCase{"norm_of_expr", relation::NormOfExpr{4}, relation::NormOfExpr{5}, false}),
    [](const ::testing::TestParamInfo<RelationCase>& info) { return std::string(info.param.name); });

// The checks pin the order of the alternatives by index. Inserting one before another shifts the
// later indices, and 17 is the last of the 18.
TEST(Relation, VariantsInDeclarationOrder) {
    EXPECT_EQ(std::variant_size_v<Relation>, 18u);
    EXPECT_EQ(Relation(relation::NonZeroNorm{}).index(), 6u);
    EXPECT_EQ(Relation(relation::BudgetTerms{}).index(), 17u);
    EXPECT_EQ(Relation(relation::ImageDimensions{}).index(), 10u);
}

// other_value is what the side without the recorded fact holds at the place, and kept is whether
// that value proves the norm to be non-zero.
struct NonZeroCase {
    const char* name;
    Value other_value;
    bool kept;
};

class FrameJoinNonZeroNorm : public ::testing::TestWithParam<NonZeroCase> {};

// The fact is recorded on the receiving side; the other side's local 0
// holds the case's value at path [1].
TEST_P(FrameJoinNonZeroNorm, SurvivesWhenTheOtherSideProvesIt) {
    const NonZeroCase& c = GetParam();
    // Both directions are run, since either flow may be the one that join() is called on and the
    // outcome must not depend on it.
    for (const bool recorded_on_receiver : {true, false}) {
        Frame recorded;
        recorded.locals = {Value::of_composite({flt(0, 0), flt(1, 1)})};
        recorded.place_relations.emplace(local(0, {1}), relation::NonZeroNorm{});
        // This side has the value but no recorded relation, so the value alone has to prove the
        // fact.
        Frame proving;
        proving.locals = {Value::of_composite({flt(0, 0), c.other_value})};
        Frame mine = recorded_on_receiver ? recorded : proving;
        const Frame theirs = recorded_on_receiver ? proving : recorded;
        mine.join(theirs);
        EXPECT_EQ(mine.place_relations.count(local(0, {1})), c.kept ? 1u : 0u)
            << "recorded on the receiver: " << recorded_on_receiver;
    }
}

// Sets the flag on top of the finite range, so that the case can have bounds clear of zero and
// still be undecided.
Interval maybe_nan(float lo, float hi) {
    Interval a = *Interval::make(lo, hi);
    a.may_nan = true;
    return a;
}

// One lane that excludes zero is enough for a vector: with lanes 0 to 1 and -3 to -1 the norm
// cannot be zero. With 0 to 1 and -1 to 0 both lanes may be zero together. A range of 1 to 2 that
// may be NaN proves nothing, though its bounds exclude zero.
INSTANTIATE_TEST_SUITE_P(
    Relations, FrameJoinNonZeroNorm,
    ::testing::Values(NonZeroCase{"positive", flt(0.5f, 2), true}, NonZeroCase{"negative", flt(-3, -1), true},
                      NonZeroCase{"vector_lane", Value::of_composite({flt(0, 1), flt(-3, -1)}), true},
                      NonZeroCase{"reaching_zero", flt(0, 1), false},
                      NonZeroCase{"may_be_nan", Value::of_float(maybe_nan(1, 2)), false},
                      NonZeroCase{"vector_of_zero_lanes", Value::of_composite({flt(0, 1), flt(-1, 0)}), false}),
    [](const ::testing::TestParamInfo<NonZeroCase>& info) { return std::string(info.param.name); });

TEST(FrameJoin, NonZeroNormDroppedWhenThePathIsMissingOnTheOtherSide) {
    Frame mine;
    mine.locals = {Value::of_composite({flt(0, 0), flt(1, 1)})};
    mine.place_relations.emplace(local(0, {1}), relation::NonZeroNorm{});
    Frame theirs;
    // The scalar is itself non-zero, but the fact is about lane 1, and a value without that lane
    // cannot prove it.
    theirs.locals = {flt(1, 1)};  // a scalar: no lane 1
    mine.join(theirs);
    EXPECT_TRUE(mine.place_relations.empty());
}

// Both values exclude zero, yet a join does not create the fact from values: at least one side
// must have recorded it.
TEST(FrameJoin, NonZeroValuesWithoutTheFactGainNothing) {
    Frame mine;
    mine.locals = {flt(1, 2)};
    Frame theirs = mine;
    mine.join(theirs);
    EXPECT_TRUE(mine.place_relations.empty());
}

// A place holds one relation at a time. LessThan is missing on the other side and would be dropped
// anyway, while the other side's NonZeroNorm is proved by the receiver's range of 1 to 2 and takes
// its place.
TEST(FrameJoin, NonZeroNormReplacesAnotherRelationOfThePlace) {
    Frame mine;
    mine.locals = {flt(1, 2)};
    mine.place_relations.emplace(local(0), relation::LessThan{local(1)});
    Frame theirs;
    theirs.locals = {flt(1, 2)};
    theirs.place_relations.emplace(local(0), relation::NonZeroNorm{});
    mine.join(theirs);
    ASSERT_EQ(mine.place_relations.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<relation::NonZeroNorm>(mine.place_relations.at(local(0))));
}

TEST(FrameJoin, LeastMagnitudesKeepTheLesserOfCommonEntries) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Frame mine;
    // Local 0 has the lesser value on this side, and expression 1 has it on the other side. A NaN
    // stands once on each side, at local 2 and at local 3, and must give way to the number
    // opposite.
    mine.place_abs_min = {{local(0), 1e-6f}, {local(1), 1.0f}, {local(2), nan}, {local(3), 4.0f}};
    mine.expr_abs_min = {{1u, 1e-3f}, {2u, 1.0f}};
    Frame theirs;
    theirs.place_abs_min = {{local(0), 1e-3f}, {local(2), 0.5f}, {local(3), nan}};
    theirs.expr_abs_min = {{1u, 1e-6f}};
    mine.join(theirs);
    // Local 1 has no partner and is gone. A NaN left in the map would fail this comparison,
    // because NaN does not equal itself.
    EXPECT_EQ(mine.place_abs_min, (std::unordered_map<Place, float, value::PlaceHash>{
                                      {local(0), 1e-6f}, {local(2), 0.5f}, {local(3), 4.0f}}));
    EXPECT_EQ(mine.expr_abs_min, (ExpressionMap<float>{{1u, 1e-6f}}));
}

TEST(FrameJoin, PlaceRootsSurviveOnlyWhenEqual) {
    Frame mine;
    // The three places meet a root with another index, an equal root, and a root of another kind
    // with the same index. The last shows that comparing indices alone is not enough.
    mine.place_roots = {{local(0), Root{RootKind::Local, 2}}, {local(1), Root{RootKind::Local, 2}},
                        {local(2), Root{RootKind::Local, 2}}};
    Frame theirs;
    theirs.place_roots = {{local(0), Root{RootKind::Local, 3}}, {local(1), Root{RootKind::Local, 2}},
                          {local(2), Root{RootKind::Global, 2}}};
    mine.join(theirs);
    EXPECT_EQ(mine.place_roots.size(), 1u);
    EXPECT_EQ(mine.place_roots.count(local(1)), 1u);
}

// Expressions 2 and 3 were evaluated by one flow each, so neither is valid after the join.
// Expression 1 becomes the range around both values: 0 to 1 with 2 to 3 gives 0 to 3, gap
// included.
TEST(FrameJoin, CachedValuesOfOneFlowLeaveTheCache) {
    Frame mine;
    mine.values = {{1u, flt(0, 1)}, {2u, flt(0, 1)}};
    Frame theirs;
    theirs.values = {{1u, flt(2, 3)}, {3u, flt(0, 1)}};
    mine.join(theirs);
    ASSERT_EQ(mine.values.size(), 1u);
    EXPECT_EQ(mine.values.at(1u), flt(0, 3));
}

// The receiver keeps its length. Its values past the common prefix stay as they are, such as
// locals 1 and 2, and the other side's extra argument of 9 is not appended.
TEST(FrameJoin, ValueListsJoinTheirCommonPrefix) {
    Frame mine;
    mine.arguments = {flt(0, 1)};
    mine.globals = {Value::of_int(0, 1), Value::of_int(5, 5)};
    mine.locals = {flt(0, 1), flt(7, 7), flt(8, 8)};
    Frame theirs;
    theirs.arguments = {flt(2, 2), flt(9, 9)};
    theirs.globals = {Value::of_int(3, 4)};
    theirs.locals = {flt(4, 5)};
    mine.join(theirs);
    EXPECT_EQ(mine.arguments, (std::vector<Value>{flt(0, 2)}));
    EXPECT_EQ(mine.globals, (std::vector<Value>{Value::of_int(0, 4), Value::of_int(5, 5)}));
    EXPECT_EQ(mine.locals, (std::vector<Value>{flt(0, 5), flt(7, 7), flt(8, 8)}));
}

// A write through a pointer parameter on either flow must reach the caller.
TEST(FrameJoin, AliasValuesOfTheSamePlaceJoin) {
    Frame mine;
    // The first entries name the same place and join to 1 to 5. The second entries name global 1
    // and global 9, so the receiver's is left alone, and the third has no partner at all.
    mine.aliases = {{global(0), flt(1, 1)}, {global(1), flt(1, 1)}, {global(2), flt(1, 1)}};
    Frame theirs;
    theirs.aliases = {{global(0), flt(5, 5)}, {global(9), flt(5, 5)}};
    mine.join(theirs);
    EXPECT_EQ(mine.aliases[0].second, flt(1, 5));
    EXPECT_EQ(mine.aliases[1].second, flt(1, 1));
    EXPECT_EQ(mine.aliases[2].second, flt(1, 1));
    EXPECT_EQ(mine.aliases[1].first, global(1));
}

// Addresses are compared, not values, because a caller writes through the returned pointer and
// must reach the frame's own slot. For an alias that slot is the value half of the pair.
TEST(FrameRoot, SlotsByKindAndIndex) {
    Frame f = sample_frame();
    EXPECT_EQ(f.root_mut(Root{RootKind::Argument, 0}), &f.arguments[0]);
    EXPECT_EQ(f.root_mut(Root{RootKind::Global, 0}), &f.globals[0]);
    EXPECT_EQ(f.root_mut(Root{RootKind::Local, 1}), &f.locals[1]);
    EXPECT_EQ(f.root_mut(Root{RootKind::Alias, 0}), &f.aliases[0].second);
    // The frame has locals 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(f.root_mut(Root{RootKind::Local, 2}), nullptr);
    // With the largest 64-bit index, a bounds test that added one would wrap round to zero and
    // accept it.
    EXPECT_EQ(f.root_mut(Root{RootKind::Argument, ~std::uint64_t{0}}), nullptr);
    EXPECT_EQ(Frame{}.root_mut(Root{RootKind::Alias, 0}), nullptr);
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::frame_test
