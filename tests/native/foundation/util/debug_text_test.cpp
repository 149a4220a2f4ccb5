#include "foundation/util/debug_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::foundation::util {
namespace {

TEST(DebugQuote, EscapesQuotesBackslashesAndControlCharacters) {
    EXPECT_EQ(debug_quote("plain"), "\"plain\"");
    EXPECT_EQ(debug_quote("a \"b\" \\ c"), "\"a \\\"b\\\" \\\\ c\"");
    EXPECT_EQ(debug_quote("\n\r\t\x01\x1f\x7f"), "\"\\n\\r\\t\\u{1}\\u{1f}\\u{7f}\"");
    EXPECT_EQ(debug_quote("\xc3\xa9"), "\"\xc3\xa9\"");  // UTF-8 stays as it is
}

TEST(DebugQuote, ANulIsEscapedAndWhatFollowsItKept) {
    // A reader of the quoted text must see every byte: nothing is cut at the
    // NUL. The debug forms have no octal escapes, so "\0" is a whole escape
    // and the digit after it stays a digit of its own.
    EXPECT_EQ(debug_quote(std::string("dem.tif\0" "1.png", 13)), "\"dem.tif\\01.png\"");
    EXPECT_EQ(debug_quote(std::string(2, '\0')), "\"\\0\\0\"");
}

}  // namespace
}  // namespace qv::foundation::util
