/*
 * Checks the indented writer, which sorts the members of each object by name and keeps one of each
 * repeated name. Most inputs are parsed text; non-finite numbers and very deep trees are built by
 * hand.
 */
#include "foundation/json/pretty_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "foundation/json/json_reader.hpp"

namespace qv::json {
namespace {

std::string pretty(std::string_view text) {
    auto value = parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? pretty_sorted_text(*value) : std::string();
}

TEST(PrettyWriter, SortsEveryLevelIndentsByTwoAndKeepsTheLastRepeat) {
    struct Case {
        const char* text;
        const char* pretty;
    };
    // A name sorts before a longer one that starts with it, so "ssr" precedes "ssr_status", and
    // both precede "status". Lists keep their order. Empty objects and lists stay on one line at
    // any level.
    const Case cases[] = {
        {R"({"status":"x","ssr_status":"y","ssr":{"b":1,"a":[true,null]},"technique":"SSAO"})",
         "{\n  \"ssr\": {\n    \"a\": [\n      true,\n      null\n    ],\n    \"b\": 1\n  },\n"
         "  \"ssr_status\": \"y\",\n  \"status\": \"x\",\n  \"technique\": \"SSAO\"\n}"},
        // Byte order: upper case before the underscore before lower case.
        {R"({"b":1,"_":2,"B":3,"a":4})", "{\n  \"B\": 3,\n  \"_\": 2,\n  \"a\": 4,\n  \"b\": 1\n}"},
        {R"({"k":1,"k":2})", "{\n  \"k\": 2\n}"},
        {R"({"o":{},"a":[],"n":[{}]})", "{\n  \"a\": [],\n  \"n\": [\n    {}\n  ],\n  \"o\": {}\n}"},
        {"{}", "{}"},
        {"[]", "[]"},
        {"[0.5, -3, \"s\\n\"]", "[\n  0.5,\n  -3,\n  \"s\\n\"\n]"},
        {"12", "12"},
    };
    for (const Case& c : cases) EXPECT_EQ(pretty(c.text), c.pretty) << c.text;
}

TEST(PrettyWriter, WidenedFloatsPrintTheDoubleAndNonFiniteIsNull) {
    Value array;
    array.kind = Kind::Array;
    // JSON text has no spelling for NaN or infinity, so the values are put in directly. The float
    // 0.1f is not the double 0.1, and widening shows the difference in the digits.
    for (double v : {static_cast<double>(0.1f), std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), 2.0}) {
        Value element;
        element.kind = Kind::Float;
        element.number = v;
        array.elements.push_back(element);
    }
    EXPECT_EQ(pretty_sorted_text(array), "[\n  0.10000000149011612,\n  null,\n  null,\n  2.0\n]");
}

TEST(PrettyWriter, DeepNestingNeedsNoCallStack) {
    Value root;
    root.kind = Kind::Object;
    Value* inner = &root;
    // Indentation grows with depth, so the output grows with its square: 3000 levels already take
    // 18 million spaces.
    constexpr int kDepth = 3000;
    for (int i = 0; i < kDepth; ++i) {
        // Names and elements are matched by index, so each level must add to both.
        inner->names.push_back("k");
        inner->elements.emplace_back();
        inner = &inner->elements.back();
        inner->kind = Kind::Object;
    }
    const std::string text = pretty_sorted_text(root);
    // The outermost brace stands unindented, and no newline follows it.
    EXPECT_EQ(text.substr(text.size() - 2), "\n}");
    EXPECT_EQ(std::count(text.begin(), text.end(), '{'), kDepth + 1);
}

}  // namespace
}  // namespace qv::json
