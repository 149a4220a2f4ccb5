#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>
#include <vector>

#include "py/gis/string_items.hpp"

namespace qv::py {
namespace {

namespace pyb = pybind11;

TEST(StringsFromIter, ListsAndTuplesGiveTheirTextsInOrder) {
    const pyb::list names = pyb::eval("['b', 'a', 'b', '\u00e9']");
    auto from_list = gis::strings_from_iter(names, "by");
    ASSERT_TRUE(from_list.ok());
    EXPECT_EQ(from_list.value(), (std::vector<std::string>{"b", "a", "b", "\xc3\xa9"}));
    auto from_tuple = gis::strings_from_iter(pyb::tuple(names), "suffixes");
    ASSERT_TRUE(from_tuple.ok());
    EXPECT_EQ(from_tuple.value(), from_list.value());
    auto empty = gis::strings_from_iter(pyb::tuple(), "suffixes");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().empty());
}

TEST(StringsFromIter, TheFirstItemThatIsNoStrEndsTheRead) {
    for (const char* items : {"['name', 3]", "[b'name']", "[None]"}) {
        auto read = gis::strings_from_iter(pyb::list(pyb::eval(items)), "by");
        ASSERT_FALSE(read.ok()) << items;
        EXPECT_EQ(read.error().display(), "InvalidArgument: invalid_argument: by must contain only strings");
    }
    auto tuple = gis::strings_from_iter(pyb::tuple(pyb::eval("('_l', 2.5)")), "suffixes");
    ASSERT_FALSE(tuple.ok());
    EXPECT_EQ(tuple.error().message(), "invalid_argument: suffixes must contain only strings");
}

}  // namespace
}  // namespace qv::py
