/*
 * Checks the compact writer in two ways: texts are parsed and written back, and a tree too deep
 * for the reader is built by hand. The round trip drops whitespace but keeps member order,
 * repeated names and the kind of each number.
 */
#include "foundation/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json/json_reader.hpp"

namespace qv::foundation::json {
namespace {

std::string rewritten(std::string_view text) {
    auto value = parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? compact_text(*value) : std::string();
}

TEST(JsonWriter, CompactTextKeepsOrderRepeatsAndNumberKinds) {
    struct Case {
        const char* text;
        const char* compact;
    };
    // Floats stay floats: 2.0 keeps its ".0" and -0.0 its sign. An escaped é comes back as plain
    // UTF-8, while the control character U+0001 stays escaped.
    const Case cases[] = {
        {" { \"b\" : 1 , \"a\" : [ ] , \"b\" : { } } ", R"({"b":1,"a":[],"b":{}})"},
        {"[2.0, -3, 18446744073709551615, 0.1, 1e21, -0.0]", "[2.0,-3,18446744073709551615,0.1,1e+21,-0.0]"},
        {R"(["tab\t", "\u00e9", "q\"", "\u0001"])", R"(["tab\t","é","q\"","\u0001"])"},
        {"[null, true, false, [[[]]], {\"k\": [{}]}]", R"([null,true,false,[[[]]],{"k":[{}]}])"},
        {"\"s\"", R"("s")"},
        {"7", "7"},
    };
    for (const Case& c : cases) EXPECT_EQ(rewritten(c.text), c.compact) << c.text;
}

TEST(JsonWriter, DeepNestingNeedsNoCallStack) {
    // Built by hand, deeper than the reader would accept.
    Value root;
    root.kind = Kind::Array;
    Value* inner = &root;
    for (int i = 0; i < 100000; ++i) {
        inner->elements.emplace_back();
        // The pointer stays valid because each list gets a single element and is not touched
        // again.
        inner = &inner->elements.back();
        inner->kind = Kind::Array;
    }
    const std::string text = compact_text(root);
    // The root and 100000 nested lists, two brackets each.
    EXPECT_EQ(text.size(), 2u * 100001u);
    EXPECT_EQ(text.substr(0, 3), "[[[");
    // Destroying the nested values recursively would itself overflow the
    // stack; they are taken apart one level at a time.
    while (!root.elements.empty()) {
        // The inner list is moved out first, since the assignment below destroys the element that
        // held it.
        std::vector<Value> next = std::move(root.elements.front().elements);
        root.elements = std::move(next);
    }
}

}  // namespace
}  // namespace qv::foundation::json
