#include "foundation/util/thread_object.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qv::foundation::util {
namespace {

struct Counted {
    static inline std::atomic<int> made{0};
    static inline std::atomic<int> destroyed{0};
    std::vector<int> values;
    Counted() { ++made; }
    ~Counted() { ++destroyed; }
};

struct FirstUse;
struct SecondUse;

// One object a thread and use: made at the first request, the same one at
// every later request, what was put in it still there.
TEST(ThreadObject, EveryRequestOnAThreadGetsTheSameObject) {
    std::vector<int>& first = thread_object<std::vector<int>, FirstUse>();
    first.assign({1, 2, 3});
    std::vector<int>& again = thread_object<std::vector<int>, FirstUse>();
    EXPECT_EQ(&again, &first);
    EXPECT_EQ(again, (std::vector<int>{1, 2, 3}));
    // Another use of the same type is another object.
    std::vector<int>& other = thread_object<std::vector<int>, SecondUse>();
    EXPECT_NE(&other, &first);
    EXPECT_TRUE(other.empty());
}

// Each thread gets its own, made on its first request and destroyed when
// the thread ends; a thread that never asks makes none.
TEST(ThreadObject, EachThreadHasItsOwnDestroyedWhenItEnds) {
    Counted& here = thread_object<Counted>();
    here.values = {7};
    const int made = Counted::made, destroyed = Counted::destroyed;
    const Counted* there = nullptr;
    std::thread([&] {
        Counted& mine = thread_object<Counted>();
        EXPECT_TRUE(mine.values.empty());
        EXPECT_EQ(&thread_object<Counted>(), &mine);
        there = &mine;
    }).join();
    EXPECT_NE(there, &here);
    EXPECT_EQ(Counted::made, made + 1);
    EXPECT_EQ(Counted::destroyed, destroyed + 1);
    std::thread([] {}).join();
    EXPECT_EQ(Counted::made, made + 1);
    EXPECT_EQ(here.values, std::vector<int>{7});
}

}  // namespace
}  // namespace qv::foundation::util
