/*
 * Feeds utf8_lossy() valid and broken UTF-8 and expects U+FFFD, the bytes EF BF BD, in place of
 * what cannot be decoded.
 */
#include "foundation/util/unicode_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::foundation::util {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequenceOnce) {
    // E2 82 begins a valid character, so both bytes share one replacement; C0 can begin none, so
    // C0 and AF get one each.
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain/é.png", "plain/é.png"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"a\xE2\x82" "b", "a\xEF\xBF\xBD" "b"},          // truncated three-byte sequence: one
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},       // overlong: each byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"end\xF0\x9F\x98", "end\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qv::foundation::util
