/*
 * Tests the load_boundary filter in its two steps: parse_where_clause splits a text into field,
 * operator and typed literal, and where_clause_keeps applies the result to a feature. The first
 * two tests cover parsing and its refusals, and the last one chains both steps.
 */
#include "geo/vector_boundary/where_clause.hpp"

#include <gtest/gtest.h>

#include <string>
#include <nlohmann/json.hpp>

namespace qv::geo::vector_boundary {
namespace {

using nlohmann::json;

TEST(WhereClause, OperatorFieldAndLiteral) {
    struct Case {
        const char* clause;
        const char* field;
        WhereOperator op;
        json literal;
    };
    // In "a = b >= 2" the longer ">=" wins although "=" comes earlier, leaving "a = b" as the
    // field. "=" and "==" mean the same. Numbers too small for a double, such as 1e-999, become 0
    // and are accepted.
    const Case cases[] = {
        {"a>=1", "a", WhereOperator::GreaterEqual, 1.0},
        {"a = b >= 2", "a = b", WhereOperator::GreaterEqual, 2.0},
        {"\u3000name\u00a0==\t\"x y\" ", "name", WhereOperator::Equal, "x y"},  // Unicode blanks trimmed
        {"n != ''", "n", WhereOperator::NotEqual, ""},
        {"n < -.5", "n", WhereOperator::Less, -0.5},
        {"n > 5.", "n", WhereOperator::Greater, 5.0},
        {"n <= +2e-3", "n", WhereOperator::LessEqual, 0.002},
        {"n = 1e-999", "n", WhereOperator::Equal, 0.0},
        {"n = 0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000001",
         "n", WhereOperator::Equal, 0.0},
        {"n = None", "n", WhereOperator::Equal, nullptr},
        {"n = FaLsE", "n", WhereOperator::Equal, false},
        {"n = 'it\\'s'", "n", WhereOperator::Equal, "it\\'s"},  // no escape processing
    };
    for (const Case& c : cases) {
        const auto parsed = parse_where_clause(c.clause);
        ASSERT_TRUE(parsed.ok()) << c.clause << ": " << parsed.error().display();
        EXPECT_EQ(parsed.value().field, c.field) << c.clause;
        EXPECT_EQ(parsed.value().op, c.op) << c.clause;
        EXPECT_EQ(parsed.value().literal, c.literal) << c.clause;
        // JSON equality treats the integer 1 and the double 1.0 as equal, so the type is compared
        // separately to pin numeric literals to doubles.
        EXPECT_EQ(parsed.value().literal.type(), c.literal.type()) << c.clause;
    }
}

TEST(WhereClause, RefusalsAreArgumentErrors) {
    // Overflow to infinity is refused, unlike underflow to zero. A literal with mismatched quotes,
    // or a single quote mark alone, is not a string. Double quotes inside the quoted literal
    // appear escaped in the message. "n <" has an operator but nothing to compare, while "n ~ 1"
    // has no known operator.
    const std::pair<const char*, const char*> cases[] = {
        {"n = 1e5000", "unsupported_option: load_boundary where literal must be finite"},
        {"n = -INF", "unsupported_option: load_boundary where literal must be finite"},
        {"n = 1_000", "unsupported_option: invalid load_boundary where literal \"1_000\""},
        {"n = 1e", "unsupported_option: invalid load_boundary where literal \"1e\""},
        {"n = .", "unsupported_option: invalid load_boundary where literal \".\""},
        {"n = 'a\"", "unsupported_option: invalid load_boundary where literal \"'a\\\"\""},
        {"n = \"", "unsupported_option: invalid load_boundary where literal \"\\\"\""},
        {"n <", "unsupported_option: load_boundary where comparison is incomplete"},
        {"n ~ 1", "unsupported_option: load_boundary where must be a single comparison"},
    };
    for (const auto& [clause, message] : cases) {
        const auto refused = parse_where_clause(clause);
        ASSERT_FALSE(refused.ok()) << clause;
        EXPECT_EQ(refused.error().kind(), gis::GisError::Kind::InvalidArgument) << clause;
        EXPECT_EQ(refused.error().message(), message) << clause;
    }
}

TEST(WhereClause, NumbersCompareAsDoublesAndOtherValuesByType) {
    // Takes the parsed value without checking it, so clauses used here have to be valid.
    const auto keeps = [](const char* clause, const json& feature) {
        return where_clause_keeps(parse_where_clause(clause).value(), feature);
    };
    // This is 2^64 - 1, beyond the signed 64-bit range. Read as signed it would be negative and
    // the comparison with 1e19 would fail; as a double it is about 1.8e19.
    const json big = json::parse(R"({"properties": {"v": 18446744073709551615}})");
    EXPECT_TRUE(keeps("v > 1e19", big));
    EXPECT_TRUE(keeps("v = 7", json::parse(R"({"properties": {"v": 7.0}})")));
    // A one-element array does not equal the string inside it, and on the next line true does not
    // equal 1.
    EXPECT_FALSE(keeps("v = 'x'", json::parse(R"({"properties": {"v": ["x"]}})")));
    EXPECT_FALSE(keeps("v = true", json::parse(R"({"properties": {"v": 1}})")));
    EXPECT_FALSE(keeps("v < 'b'", json::parse(R"({"properties": {"v": "a"}})")));  // orderings need numbers
    // A feature without the property satisfies != but no ordering. The same goes for properties
    // that are an array, and for a feature that is not an object.
    EXPECT_TRUE(keeps("v != 1", json::parse(R"({"geometry": null})")));
    EXPECT_FALSE(keeps("v <= 1", json::parse(R"({"properties": []})")));
    EXPECT_TRUE(keeps("v != 1", json::array()));
}

}  // namespace
}  // namespace qv::geo::vector_boundary
