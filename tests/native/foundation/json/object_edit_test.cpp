/*
 * Edits parsed or newly made objects through the member functions and checks each result as
 * compact text, which shows both values and member order. The steps of the first test build on one
 * another, so their order matters.
 */
#include "foundation/json/object_edit.hpp"

#include <gtest/gtest.h>

#include "foundation/json/json_reader.hpp"
#include "foundation/json/json_writer.hpp"

namespace qv::json {
namespace {

Value edited_object(std::string_view text) {
    auto value = parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? *value : Value{};
}

TEST(ObjectEdit, TheLastRepeatCountsAndSettingLeavesOneMember) {
    Value object = edited_object(R"({"a":1,"b":2,"a":3})");
    ASSERT_NE(find_member(object, "a"), nullptr);
    EXPECT_EQ(find_member(object, "a")->unsigned_integer, 3u);
    EXPECT_EQ(find_member(object, "z"), nullptr);
    // Both `a` members give way to a single one, which stands after `b`.
    set_member(object, "a", make_string("x"));
    EXPECT_EQ(compact_text(object), R"({"b":2,"a":"x"})");
    // member_or_insert keeps a present member and appends an absent one.
    member_or_insert(object, "b", make_bool(true));
    // `b` keeps its 2 although true was offered; only `c` takes the offered value.
    member_or_insert(object, "c", make_bool(true));
    EXPECT_EQ(compact_text(object), R"({"b":2,"a":"x","c":true})");
    EXPECT_TRUE(erase_member(object, "b"));
    // Erasing reports whether there was something to erase, so the second call is false.
    EXPECT_FALSE(erase_member(object, "b"));
    EXPECT_EQ(compact_text(object), R"({"a":"x","c":true})");
    // Not an object: nothing to find, nothing erased.
    Value array = edited_object("[1]");
    EXPECT_EQ(find_member(array, "a"), nullptr);
    EXPECT_FALSE(erase_member(array, "a"));
}

TEST(ObjectEdit, MadeValuesWriteTheirKinds) {
    Value object = make_object();
    set_member(object, "s", make_signed(-4));
    // The largest 64-bit unsigned value, which would lose digits if it passed through a double.
    set_member(object, "u", make_unsigned(18446744073709551615u));
    set_member(object, "d", make_double(0.5));
    set_member(object, "l", make_array());
    EXPECT_EQ(compact_text(object), R"({"s":-4,"u":18446744073709551615,"d":0.5,"l":[]})");
}

}  // namespace
}  // namespace qv::json
