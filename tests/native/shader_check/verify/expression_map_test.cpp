// The expression map of a frame: entries by handle, copies independent of
// their originals, and joins that keep the common keys and cost what the
// two maps changed since one was copied from the other.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "shader_check/verify/expression_map.hpp"

namespace qv::shader_check::verify::ir::expression_map_test {
namespace {

using Map = ExpressionMap<int>;

int sum(int a, int b) { return a + b; }

TEST(ExpressionMap, FindsWritesAndErasesAcrossTheWholeKeyRange) {
    Map m;
    EXPECT_TRUE(m.empty());
    for (const std::uint32_t key : {0u, 15u, 16u, 70000u, 4294967295u}) m.insert_or_assign(key, static_cast<int>(key % 97));
    EXPECT_EQ(m.size(), 5u);
    ASSERT_NE(m.find(70000u), nullptr);
    EXPECT_EQ(*m.find(70000u), 70000 % 97);
    EXPECT_EQ(m.at(4294967295u), static_cast<int>(4294967295u % 97));
    EXPECT_EQ(m.find(17u), nullptr);
    EXPECT_EQ(m.find(70001u), nullptr);
    m.insert_or_assign(16u, -1);
    EXPECT_EQ(m.at(16u), -1);
    EXPECT_EQ(m.size(), 5u);
    m.erase(15u);
    m.erase(12345u);  // not held: nothing changes
    EXPECT_EQ(m.size(), 4u);
    EXPECT_EQ(m.count(15u), 0u);
    EXPECT_THROW((void)m.at(15u), std::out_of_range);
}

TEST(ExpressionMap, ACopyIsIndependentOfItsOriginal) {
    Map original{{1u, 1}, {2u, 2}, {300u, 3}};
    Map copy = original;
    copy.insert_or_assign(2u, 20);
    copy.erase(300u);
    copy.insert_or_assign(5000u, 4);
    EXPECT_EQ(original, (Map{{1u, 1}, {2u, 2}, {300u, 3}}));
    EXPECT_EQ(copy, (Map{{1u, 1}, {2u, 20}, {5000u, 4}}));
    EXPECT_FALSE(copy == original);
}

TEST(ExpressionMap, AJoinKeepsTheCommonKeysOfMapsOfAnyHeight) {
    Map mine{{1u, 1}, {2u, 2}, {3u, 3}};
    const Map theirs{{2u, 10}, {3u, 3}, {100000u, 7}};
    mine.merge_common(theirs, sum);
    EXPECT_EQ(mine, (Map{{2u, 12}, {3u, 6}}));
    // A merge that gives none drops the key.
    Map kept{{1u, 1}, {2u, 2}};
    kept.merge_common(Map{{1u, 1}, {2u, 3}}, [](int a, int b) { return a == b ? std::optional<int>(a) : std::nullopt; });
    EXPECT_EQ(kept, (Map{{1u, 1}}));
}

// Two flows split from one frame of many cached expressions and each
// evaluates a few more: their join merges the few, not the many.
TEST(ExpressionMap, AJoinOfTwoCopiesCostsWhatTheyChanged) {
    Map frame;
    for (std::uint32_t key = 0; key < 20000; ++key) frame.insert_or_assign(key, 1);
    Map accept = frame;
    Map reject = frame;
    accept.insert_or_assign(20000u, 5);
    accept.insert_or_assign(7u, 2);
    reject.insert_or_assign(20000u, 6);
    reject.insert_or_assign(19999u, 3);
    const std::size_t merged = accept.merge_common(reject, sum);
    EXPECT_LE(merged, 3u);
    EXPECT_EQ(accept.size(), 20001u);
    EXPECT_EQ(accept.at(20000u), 11);
    EXPECT_EQ(accept.at(7u), 3);       // 2 joined with the shared 1
    EXPECT_EQ(accept.at(19999u), 4);   // the shared 1 joined with 3
    EXPECT_EQ(accept.at(12345u), 1);
    // A copy merged with its original merges nothing.
    Map again = accept;
    EXPECT_EQ(again.merge_common(accept, sum), 0u);
    EXPECT_EQ(again, accept);
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::expression_map_test
