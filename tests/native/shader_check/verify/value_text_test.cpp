// The textual form of values in alarm details, one row per variant.
#include <gtest/gtest.h>

#include <string>

#include "shader_check/verify/value.hpp"

namespace qv::shader_check::verify::ir::value {
namespace {

// Whole floats keep their decimal point, and may_neg_zero is true because make sets it for a range
// that holds zero.
constexpr const char* kUnit =
    "Interval { lo: 0.0, hi: 1.0, may_nan: false, may_pos_inf: false, may_neg_inf: false, may_neg_zero: true }";

// Holds the text as std::string, not as a pointer, because some rows join kUnit to a prefix and
// suffix at run time.
struct TextCase {
    const char* name;
    Value value;
    std::string text;
};

// The forms must match character for character, spaces included. Optional lengths show as Some(4)
// or None, variants without data are a bare name, and quotes, backslashes and newlines in image
// names are escaped. The unknown index has no special form: it prints as its number,
// 18446744073709551615, the largest 64-bit unsigned value.
TEST(ValueText, EveryVariantsForm) {
    const Value unit = Value::of_float(*Interval::make(0, 1));
    const TextCase cases[] = {
        {"float", unit, std::string("Float(") + kUnit + ")"},
        {"int", Value::of_int(-2147483648LL, 4294967295LL), "Int { lo: -2147483648, hi: 4294967295 }"},
        {"bool", Value::of_bool(true, false), "Bool { can_false: true, can_true: false }"},
        {"composite", Value::of_composite({Value::of_int(0, 1), Value::opaque()}),
         "Composite([Int { lo: 0, hi: 1 }, Opaque])"},
        {"empty composite", Value::of_composite({}), "Composite([])"},
        {"array with a length", Value::of_array(Value::of_int(0, 0), 4),
         "Array { element: Int { lo: 0, hi: 0 }, length: Some(4) }"},
        {"array without a length", Value::of_array(Value::sampler(), std::nullopt),
         "Array { element: Sampler, length: None }"},
        {"image", Value::of_image("t", unit, {{1, 2}, {3, 4}}),
         std::string("Image { name: \"t\", sample: Float(") + kUnit + "), dimensions: [(1, 2), (3, 4)] }"},
        {"image with quotes", Value::of_image("t\"x\\y\n", Value::opaque(), {}),
         "Image { name: \"t\\\"x\\\\y\\n\", sample: Opaque, dimensions: [] }"},
        {"sampler", Value::sampler(), "Sampler"},
        {"pointer", Value::pointer(Place{Root{RootKind::Global, 3}, {0, 1}}),
         "Pointer(Place { root: Global(3), path: [0, 1] })"},
        {"pointer to an alias", Value::pointer(Place{Root{RootKind::Alias, 0}, {kUnknownIndex}}),
         "Pointer(Place { root: Alias(0), path: [18446744073709551615] })"},
        {"argument and local roots",
         Value::of_composite({Value::pointer(Place{Root{RootKind::Argument, 1}, {}}),
                              Value::pointer(Place{Root{RootKind::Local, 2}, {}})}),
         "Composite([Pointer(Place { root: Argument(1), path: [] }), Pointer(Place { root: Local(2), path: [] })])"},
        {"opaque", Value::opaque(), "Opaque"},
    };
    // EXPECT, not ASSERT, so one wrong form does not hide the rows after it; the row's name tells
    // which one failed.
    for (const TextCase& c : cases) EXPECT_EQ(c.value.render(), c.text) << c.name;
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::value

#include "shader_check/verify/relation.hpp"

namespace qv::shader_check::verify::ir::value {
namespace {

TEST(RelationText, EachShapeRendersAsAlarmDetailsShowIt) {
    // Shared by the Offset and LessThan rows, to show that a place inside a relation is written in
    // full and in the same form as inside a pointer.
    const Place p{Root{RootKind::Local, 2}, {1}};
    // The first column is optional because render also accepts an absent relation. Relations
    // differ in style: BudgetTerms names its fields in braces, the others with data list theirs in
    // parentheses, and NonZeroNorm has neither. maximum_bits prints as an integer, not as a float.
    const std::pair<std::optional<Relation>, const char*> table[] = {
        {std::nullopt, "None"},
        {Relation{relation::InImageAxes{"height_tex", 3}}, R"(Some(InImageAxes("height_tex", 3)))"},
        {Relation{relation::NonZeroNorm{}}, "Some(NonZeroNorm)"},
        {Relation{relation::BudgetTerms{1065353216u, 3}}, "Some(BudgetTerms { maximum_bits: 1065353216, sources: 3 })"},
        {Relation{relation::Offset{p, 0.5f}}, "Some(Offset(Place { root: Local(2), path: [1] }, 0.5))"},
        {Relation{relation::ArrayLength{Root{RootKind::Global, 4}}}, "Some(ArrayLength(Global(4)))"},
        {Relation{relation::ImageDimension{"t", 1}}, R"(Some(ImageDimension("t", 1)))"},
        {Relation{relation::LessThan{p}}, "Some(LessThan(Place { root: Local(2), path: [1] }))"},
    };
    for (const auto& [relation, text] : table) EXPECT_EQ(ir::render(relation), text);
    // Given a relation that is not optional, render leaves out the Some( ) wrapper; the text
    // inside is the same as in the table.
    EXPECT_EQ(ir::render(Relation{relation::InImageAxes{"height_tex", 3}}), R"(InImageAxes("height_tex", 3))");
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::value
