#include "text/shaping/scratch_vector.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace qv::text::shaping {
namespace {

struct ReusedUse;
struct NestedUse;
struct LargeUse;
struct ThreadUse;
struct SetUse;
struct NestedSetUse;
struct LargeSetUse;

// A later holder on the thread gets the storage the earlier one grew,
// emptied: no value of an earlier call is ever seen.
TEST(ScratchVector, AHolderAfterAnotherGetsItsStorageEmpty) {
    const std::uint32_t* storage = nullptr;
    {
        ScratchVector<std::uint32_t, ReusedUse> first;
        first->assign({1, 2, 3});
        storage = first->data();
    }
    ScratchVector<std::uint32_t, ReusedUse> second;
    EXPECT_TRUE(second->empty());
    EXPECT_GE(second->capacity(), 3u);
    second->push_back(7);
    EXPECT_EQ(second->data(), storage);
    EXPECT_EQ(*second, std::vector<std::uint32_t>{7});
}

// A holder made while another of the same use is held (a nested call)
// works on a vector of its own and leaves the outer one's values alone.
TEST(ScratchVector, ANestedHolderSharesNothingWithTheOuterOne) {
    ScratchVector<std::uint32_t, NestedUse> outer;
    outer->assign({4, 5});
    {
        ScratchVector<std::uint32_t, NestedUse> inner;
        EXPECT_TRUE(inner->empty());
        inner->assign({9, 9, 9});
        EXPECT_NE(inner->data(), outer->data());
    }
    EXPECT_EQ(*outer, (std::vector<std::uint32_t>{4, 5}));
    {
        // ... and after the inner one, the outer one is still the one held.
        ScratchVector<std::uint32_t, NestedUse> again;
        EXPECT_TRUE(again->empty());
        EXPECT_NE(again->data(), outer->data());
    }
}

// A vector grown past what is kept is freed when its holder lets go.
TEST(ScratchVector, ALongTextsVectorIsFreedAfterItsCall) {
    constexpr std::size_t kept = ScratchVector<std::uint64_t, LargeUse>::kKeptBytes / sizeof(std::uint64_t);
    {
        ScratchVector<std::uint64_t, LargeUse> small;
        small->resize(kept);
    }
    {
        ScratchVector<std::uint64_t, LargeUse> same;
        EXPECT_GE(same->capacity(), kept);  // at the bound: kept
        same->resize(kept + 1);
    }
    ScratchVector<std::uint64_t, LargeUse> after;
    EXPECT_EQ(after->capacity(), 0u);
}

TEST(ScratchVector, EachThreadHasItsOwn) {
    ScratchVector<std::uint32_t, ThreadUse> here;
    here->assign({1, 2});
    bool other_empty = false;
    const std::uint32_t* other_data = nullptr;
    std::thread([&] {
        ScratchVector<std::uint32_t, ThreadUse> there;
        other_empty = there->empty();
        there->assign({3});
        other_data = there->data();
    }).join();
    EXPECT_TRUE(other_empty);
    EXPECT_NE(other_data, here->data());
    EXPECT_EQ(*here, (std::vector<std::uint32_t>{1, 2}));
}

// Vectors taken together come back together, each emptied, each with the
// storage it grew, none sharing another's.
TEST(ScratchVectors, AHolderAfterAnotherGetsEveryVectorsStorageEmpty) {
    const std::uint32_t* numbers = nullptr;
    const std::uint8_t* bytes = nullptr;
    {
        ScratchVectors<SetUse, std::uint32_t, std::uint8_t> first;
        first.get<0>().assign({1, 2, 3});
        first.get<1>().assign({4, 5});
        numbers = first.get<0>().data();
        bytes = first.get<1>().data();
    }
    ScratchVectors<SetUse, std::uint32_t, std::uint8_t> second;
    EXPECT_TRUE(second.get<0>().empty());
    EXPECT_TRUE(second.get<1>().empty());
    second.get<0>().push_back(7);
    second.get<1>().push_back(8);
    EXPECT_EQ(second.get<0>().data(), numbers);
    EXPECT_EQ(second.get<1>().data(), bytes);
}

TEST(ScratchVectors, ANestedHolderSharesNothingWithTheOuterOne) {
    ScratchVectors<NestedSetUse, std::uint32_t, std::uint16_t> outer;
    outer.get<0>().assign({4, 5});
    outer.get<1>().assign({6});
    {
        ScratchVectors<NestedSetUse, std::uint32_t, std::uint16_t> inner;
        EXPECT_TRUE(inner.get<0>().empty());
        EXPECT_TRUE(inner.get<1>().empty());
        inner.get<0>().assign({9, 9, 9});
        inner.get<1>().assign({9});
        EXPECT_NE(inner.get<0>().data(), outer.get<0>().data());
        EXPECT_NE(inner.get<1>().data(), outer.get<1>().data());
    }
    EXPECT_EQ(outer.get<0>(), (std::vector<std::uint32_t>{4, 5}));
    EXPECT_EQ(outer.get<1>(), (std::vector<std::uint16_t>{6}));
}

// Only the vector grown past what is kept is freed: the others keep theirs.
TEST(ScratchVectors, OnlyTheVectorGrownPastTheBoundIsFreed) {
    using Set = ScratchVectors<LargeSetUse, std::uint64_t, std::uint8_t>;
    constexpr std::size_t kept = Set::kKeptBytes / sizeof(std::uint64_t);
    {
        Set set;
        set.get<0>().resize(kept + 1);
        set.get<1>().resize(16);
    }
    Set after;
    EXPECT_EQ(after.get<0>().capacity(), 0u);
    EXPECT_GE(after.get<1>().capacity(), 16u);
}

}  // namespace
}  // namespace qv::text::shaping
