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

// The parser's complaint about `text`, which must fail to parse.
std::string parser_complaint(const std::string& text) {
    try {
        (void)nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        return e.what();
    }
    return "parsed";
}

TEST(JsonTextEnd, ANulInsideAnUnfinishedDocumentIsNamedWithItsOffset) {
    struct Case {
        std::string text;
        std::string fault;
    };
    const std::string lead = "[json.exception.parse_error.101] parse error at line ";
    const std::string tail = "; a JSON text cannot hold a NUL byte";
    const Case cases[] = {
        {"{\"a\": \0 1}"s, lead + "1, column 7: syntax error while parsing value - unexpected '<U+0000>' at byte offset 6" + tail},
        {"[1,\n  \0, 2]"s, lead + "2, column 3: syntax error while parsing value - unexpected '<U+0000>' at byte offset 6" + tail},
        {"\0"s, lead + "1, column 1: syntax error while parsing value - unexpected '<U+0000>' at byte offset 0" + tail},
    };
    for (const Case& c : cases) {
        // The parser alone says its input ended there.
        const std::string complaint = parser_complaint(c.text);
        EXPECT_NE(complaint.find("unexpected end of input"), std::string::npos) << complaint;
        EXPECT_EQ(parse_failure_text(c.text, complaint), c.fault);
    }
    // Other complaints stay the parser's: a text without a NUL, a fault
    // before the NUL, a NUL inside a string.
    for (const std::string& text : {"{\"a\": "s, "{\"a\" 1 \0"s, "[\"a\0\"]"s}) {
        const std::string complaint = parser_complaint(text);
        EXPECT_EQ(parse_failure_text(text, complaint), complaint) << complaint;
    }
}

TEST(JsonTextEnd, TextsWithoutANulHaveNothingAfterTheirDocument) {
    for (const std::string& text : {""s, "{}"s, "[1, \"\\u0000\"]\n"s}) EXPECT_FALSE(bytes_after_document(text)) << text;
}

}  // namespace
}  // namespace qv::foundation::util::json
