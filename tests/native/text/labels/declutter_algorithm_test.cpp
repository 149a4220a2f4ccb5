#include "text/labels/declutter_algorithm.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace qv::text::labels {
namespace {

using namespace std::string_view_literals;

TEST(DeclutterAlgorithm, NamesMatchIgnoringAsciiCaseAtTheirExactLength) {
    struct Case {
        std::string_view name;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"OPTIMAL", 2},    {"optimal", 2},    {"OpTiMaL", 2},  {"annealing", 1}, {"ANNEALING", 1},
        {"optimal ", 0},   {" optimal", 0},   {"optima", 0},   {"annealing\n", 0}, {"", 0},
        {"greedy", 0},     {"opt\0mal"sv, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(declutter_algorithm_code(c.name), c.code) << '"' << c.name << '"';
}

// Letter case is folded for ASCII only: a non-ASCII letter that looks alike
// names nothing.
TEST(DeclutterAlgorithm, NonAsciiLookAlikesAreTheDefault) {
    EXPECT_EQ(declutter_algorithm_code("\xC3\x93PTIMAL"), 0u);  // "ÓPTIMAL"
    EXPECT_EQ(declutter_algorithm_code("annealin\xC4\x9F"), 0u);
}

}  // namespace
}  // namespace qv::text::labels
