/*
 * Checks a queue between sender handles, which can be copied, and a receiver. Items come out in
 * the order they went in, and each side learns from a status or an empty optional when the other
 * side is gone. Resetting a handle gives it up: the channel closes for the receiver after the last
 * sender is reset, and for senders once the receiver is.
 */
#include "height_streaming/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qv::height_streaming {
namespace {

TEST(Channel, BoundedQueueRefusesWhenFullAndHandsOutInOrder) {
    auto [tx, rx] = make_channel<int>(2);
    EXPECT_EQ(tx.try_send(1), SendStatus::Sent);
    EXPECT_EQ(tx.try_send(2), SendStatus::Sent);
    EXPECT_EQ(tx.try_send(3), SendStatus::Full);
    std::optional<int> item;
    ASSERT_EQ(rx.try_recv(item), ReceiveStatus::Received);
    EXPECT_EQ(*item, 1);
    EXPECT_EQ(tx.try_send(3), SendStatus::Sent);
    EXPECT_EQ(*rx.recv(), 2);
    EXPECT_EQ(*rx.recv(), 3);
    EXPECT_EQ(rx.try_recv(item), ReceiveStatus::Empty);
    // item still held 1 from the first receive, so an Empty result also clears it.
    EXPECT_FALSE(item.has_value());
}

TEST(Channel, ReceiversTakeWhatIsLeftAfterTheLastSenderThenSeeItClosed) {
    auto [tx, rx] = make_channel<int>(0);
    Sender<int> second = tx;
    EXPECT_EQ(tx.try_send(7), SendStatus::Sent);
    tx.reset();
    std::optional<int> item;
    ASSERT_EQ(rx.try_recv(item), ReceiveStatus::Received);
    EXPECT_EQ(rx.try_recv(item), ReceiveStatus::Empty) << "one sender is still there";
    second.reset();
    EXPECT_EQ(rx.try_recv(item), ReceiveStatus::Closed);
    // On a closed, drained channel recv() returns an empty optional instead of blocking.
    EXPECT_FALSE(rx.recv().has_value());
}

TEST(Channel, SendersLearnThatNobodyReceives) {
    auto [tx, rx] = make_channel<int>(1);
    ASSERT_EQ(tx.try_send(1), SendStatus::Sent);
    // -1 means the send has not returned, 1 that it went through, 0 that it was refused.
    std::atomic<int> blocked_send_result{-1};
    std::thread sender([&, tx2 = tx]() mutable { blocked_send_result = tx2.send(2) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(blocked_send_result.load(), -1) << "the queue is full, the send waits";
    // The queue still holds 1, so there is no room for the blocked send; losing the receiver is
    // what wakes it.
    rx.reset();
    sender.join();
    EXPECT_EQ(blocked_send_result.load(), 0);
    EXPECT_EQ(tx.try_send(3), SendStatus::Closed);
}

TEST(Channel, WaitUntilADeadlineTimesOutOrWakesOnAnItem) {
    auto [tx, rx] = make_channel<int>(4);
    std::optional<int> item;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rx.recv_until(item, start + std::chrono::milliseconds(20)), ReceiveStatus::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    std::thread later([&, tx2 = tx]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        tx2.try_send(5);
    });
    // The deadline is far beyond the 10 ms delay, so the call returns because of the item.
    EXPECT_EQ(rx.recv_until(item, std::chrono::steady_clock::now() + std::chrono::seconds(5)),
              ReceiveStatus::Received);
    EXPECT_EQ(item, 5);
    later.join();
}

}  // namespace
}  // namespace qv::height_streaming
