#include "text/shaping/line_breaks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "utf8_text.hpp"
#include "support/build_settings.hpp"

namespace qv::text::shaping {
namespace line_breaks_test {

using testing::utf8;
using Breaks = std::vector<std::size_t>;

TEST(LineBreaks, Opportunities) {
    struct Case {
        const char* what;
        std::u32string text;
        Breaks breaks;
    };
    const Case cases[] = {
        {"empty", U"", {0}},
        {"one character", U"\u05D0", {2}},
        {"a space", U"a b", {2, 3}},
        {"two spaces", U"a  b", {3, 4}},
        {"line feed", U"a\nb", {2, 3}},
        {"CR LF", U"a\r\nb", {3, 4}},
        {"decimal", U"3.14", {4}},
        {"currency", U"$100", {4}},
        {"parenthesised digits", U"(12)", {4}},
        {"after a hyphen", U"ab-cd", {3, 5}},
        {"a hyphen at the text start", U"-ab", {3}},
        {"regional indicator pairs", U"\U0001F1E6\U0001F1E8\U0001F1E9\U0001F1EA", {8, 16}},
        {"ZWJ then an emoji", U"\u200D\U0001F600", {7}},
        {"emoji base and modifier", U"\U0001F466\U0001F3FB", {8}},
        {"final quote after a space at the end", U"a \u201D", {5}},
        {"a Thai word", U"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22", {21}},
    };
    for (const Case& c : cases) EXPECT_EQ(line_breaks(utf8(c.text)), c.breaks) << c.what;
}

TEST(LineBreaks, LongRunsStayLinear) {
    // Runs that the rules look back over: spaces, marks, regional
    // indicators. 200,000 characters each.
    for (const char32_t c : {U' ', U'\u0300', U'\U0001F1E6', U',', U'\u201C'}) {
        const std::string text = utf8(std::u32string(200000, c));
        const auto breaks = line_breaks(text);
        EXPECT_EQ(breaks.back(), text.size());
    }
}

// ---- LineBreakTest.txt of the Unicode Character Database 17.0.0 ----

std::vector<std::size_t> char_breaks(const std::u32string& text) {
    const std::string bytes = utf8(text);
    const auto found = line_breaks(bytes);
    std::vector<std::size_t> out;
    std::size_t at = 0, index = 0;
    for (const std::size_t b : found) {
        while (at < b) at += utf8(std::u32string(1, text[index++])).size();
        out.push_back(index);
    }
    return out;
}

TEST(LineBreakConformance, LineBreakTest) {
    const std::filesystem::path path = std::filesystem::path(::qv::testing::build_setting("QUARVEX_UCD_DIR")) / "auxiliary" / "LineBreakTest.txt";
    std::ifstream in(path);
    if (!in) GTEST_SKIP() << path << " is absent";
    // Every line: the rules as this engine states them give the file's
    // breaks throughout, so no line is exempt.
    std::size_t checked = 0;
    std::vector<std::string> unexpected_lines;
    for (std::string line; std::getline(in, line);) {
        const std::string data = line.substr(0, line.find('#'));
        if (data.find_first_not_of(" \t") == std::string::npos) continue;
        std::istringstream tokens(data);
        std::u32string text;
        std::vector<std::size_t> want;
        for (std::string t; tokens >> t;) {
            if (t == "\xC3\xB7") {  // ÷
                if (!text.empty()) want.push_back(text.size());
            } else if (t != "\xC3\x97") {  // ×
                text += static_cast<char32_t>(std::stoul(t, nullptr, 16));
            }
        }
        ++checked;
        if (char_breaks(text) != want) unexpected_lines.push_back(data);
    }
    for (std::size_t i = 0; i < unexpected_lines.size() && i < 40; ++i) ADD_FAILURE() << unexpected_lines[i];
    EXPECT_EQ(unexpected_lines.size(), 0u) << "of " << checked;
    EXPECT_GT(checked, 19000u);
}

}  // namespace line_breaks_test
}  // namespace qv::text::shaping
