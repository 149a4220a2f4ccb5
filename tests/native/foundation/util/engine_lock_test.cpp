// An engine lock holds the thread's records back and lets them go only once
// its mutex is free again, so a sink never runs under it.
#include "foundation/util/engine_lock.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::foundation::util {
namespace {

// Each record notes whether another thread could take the mutex at the
// moment the sink received it.
template <class Mutex>
class MutexWatchingSink {
public:
    explicit MutexWatchingSink(Mutex& mutex) : mutex_(mutex) {
        foundation::util::log::set_sink([this](foundation::util::log::Level, std::string_view, std::string_view message) {
            bool free = false;
            std::thread([&] {
                free = mutex_.try_lock();
                if (free) mutex_.unlock();
            }).join();
            seen_.push_back(std::string(message) + (free ? " (mutex free)" : " (mutex held)"));
        });
    }
    ~MutexWatchingSink() { foundation::util::log::set_sink({}); }
    const std::vector<std::string>& seen() const { return seen_; }

private:
    Mutex& mutex_;
    std::vector<std::string> seen_;
};

TEST(EngineLock, RecordsWrittenUnderItReachTheSinkAfterTheUnlock) {
    std::mutex mutex;
    MutexWatchingSink sink(mutex);
    foundation::util::log::write(foundation::util::log::Level::Info, "quarvex::test", "unlocked");
    {
        EngineLock lock(mutex);
        EXPECT_TRUE(foundation::util::log::lock_held_on_this_thread());
        foundation::util::log::write(foundation::util::log::Level::Warn, "quarvex::test", "locked");
        EXPECT_EQ(sink.seen().size(), 1u);
    }
    EXPECT_FALSE(foundation::util::log::lock_held_on_this_thread());
    EXPECT_EQ(sink.seen(), (std::vector<std::string>{"unlocked (mutex free)", "locked (mutex free)"}));
}

// Device callbacks take a recursive mutex again when a handler drops the last
// owner of its own device: the records wait for the outermost hold.
TEST(EngineLock, ARecursiveMutexTakenTwiceLetsTheRecordsGoAtTheOuterUnlock) {
    std::recursive_mutex mutex;
    MutexWatchingSink sink(mutex);
    {
        EngineLock outer(mutex);
        {
            EngineLock inner(mutex);
            foundation::util::log::write(foundation::util::log::Level::Error, "quarvex::test", "inner");
        }
        foundation::util::log::write(foundation::util::log::Level::Error, "quarvex::test", "outer");
        EXPECT_TRUE(sink.seen().empty());
    }
    EXPECT_EQ(sink.seen(), (std::vector<std::string>{"inner (mutex free)", "outer (mutex free)"}));
}

}  // namespace
}  // namespace qv::foundation::util
