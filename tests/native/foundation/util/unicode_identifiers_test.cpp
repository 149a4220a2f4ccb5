#include <gtest/gtest.h>

#include "foundation/util/unicode_identifiers.hpp"

namespace qv::foundation::util {
namespace {

struct IdentifierClass {
    char32_t code_point;
    bool starts;
    bool continues;
};

class UnicodeIdentifiers : public ::testing::TestWithParam<IdentifierClass> {};

TEST_P(UnicodeIdentifiers, FollowXidStartAndXidContinue) {
    EXPECT_EQ(is_identifier_start(GetParam().code_point), GetParam().starts);
    EXPECT_EQ(is_identifier_part(GetParam().code_point), GetParam().continues);
}

INSTANTIATE_TEST_SUITE_P(CodePoints, UnicodeIdentifiers, ::testing::Values(
    IdentifierClass{U'a', true, true},
    IdentifierClass{U'Z', true, true},
    IdentifierClass{U'7', false, true},
    IdentifierClass{U'_', false, true},       // the callers decide whether '_' starts a name
    IdentifierClass{U'$', false, false},
    IdentifierClass{0x00AA, true, true},      // feminine ordinal indicator, a letter
    IdentifierClass{0x00B7, false, true},     // middle dot continues only
    IdentifierClass{0x03B1, true, true},      // Greek alpha
    IdentifierClass{0x0301, false, true},     // combining acute accent
    IdentifierClass{0x0663, false, true},     // Arabic-Indic digit three
    IdentifierClass{0x2081, false, false},    // subscript one is no digit of names
    IdentifierClass{0x2028, false, false},    // line separator
    IdentifierClass{0x4E00, true, true},      // the first CJK ideograph
    IdentifierClass{0x309B, false, false},    // a spacing sound mark NFKC turns into a non-letter
    IdentifierClass{0x1F600, false, false},   // an emoji
    IdentifierClass{0x10FFFF, false, false}));

}  // namespace
}  // namespace qv::foundation::util
