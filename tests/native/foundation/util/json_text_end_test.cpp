#include "foundation/util/json_text_end.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace qv::foundation::util::json {
namespace {

using namespace std::string_literals;

// What the parser itself says when the first NUL is a byte it does read
// after the document: the same text with a '{' in the NUL's place.
std::string parser_fault_with_brace_for_nul(std::string text) {
    text[text.find('\0')] = '{';
    try {
        (void)nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        std::string what = e.what();
        what.replace(what.find("'{'"), 3, "'<U+0000>'");
        return what;
    }
    return "parsed";
}

TEST(JsonTextEnd, ANulIsPlacedAndWordedAsTheParserPlacesAByteAfterTheDocument) {
    for (const std::string& text : {"{}\0garbage"s, "[1]\n\0"s, "\n\n  \"a\"  \0{\0"s, "{\"k\": \"\xc3\xa9\"}\0"s,
                                    "0\r\n\0"s}) {
        // The parser alone stops at the NUL and returns the document.
        EXPECT_NO_THROW((void)nlohmann::json::parse(text)) << text;
        const auto fault = bytes_after_document(text);
        ASSERT_TRUE(fault.has_value()) << text;
        EXPECT_EQ(*fault, parser_fault_with_brace_for_nul(text));
    }
}

TEST(JsonTextEnd, TextsWithoutANulHaveNothingAfterTheirDocument) {
    for (const std::string& text : {""s, "{}"s, "[1, \"\\u0000\"]\n"s}) EXPECT_FALSE(bytes_after_document(text)) << text;
}

}  // namespace
}  // namespace qv::foundation::util::json
