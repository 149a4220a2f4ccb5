#include "terrain/height_streaming/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace qv::terrain::height_streaming {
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
    EXPECT_FALSE(rx.recv().has_value());
}

TEST(Channel, SendersLearnThatNobodyReceives) {
    auto [tx, rx] = make_channel<int>(1);
    ASSERT_EQ(tx.try_send(1), SendStatus::Sent);
    std::atomic<int> blocked_send_result{-1};
    std::thread sender([&, tx2 = tx]() mutable { blocked_send_result = tx2.send(2) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(blocked_send_result.load(), -1) << "the queue is full, the send waits";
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
    EXPECT_EQ(rx.recv_until(item, std::chrono::steady_clock::now() + std::chrono::seconds(5)),
              ReceiveStatus::Received);
    EXPECT_EQ(item, 5);
    later.join();
}

TEST(Channel, AShutQueueWakesItsWaitingReceiverAndDropsWhatItHeld) {
    auto [tx, rx] = make_channel<std::shared_ptr<int>>(4);
    const auto held = std::make_shared<int>(1);
    ASSERT_EQ(tx.try_send(held), SendStatus::Sent);
    auto [idle_tx, idle_rx] = make_channel<int>(4);
    std::atomic<int> woken{-1};
    std::thread waiting([&, receiver = idle_rx]() mutable { woken = receiver.recv().has_value() ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(woken.load(), -1) << "a sender is still there, the receive waits";

    idle_tx.shutter().shut();
    waiting.join();
    EXPECT_EQ(woken.load(), 0);
    tx.shutter().shut();
    EXPECT_EQ(held.use_count(), 1) << "the queued item went with the shut";
    std::optional<std::shared_ptr<int>> item;
    EXPECT_EQ(rx.try_recv(item), ReceiveStatus::Closed);
    EXPECT_EQ(tx.try_send(held), SendStatus::Closed);
}

TEST(Channel, AShutQueueWakesASenderWaitingForRoom) {
    auto [tx, rx] = make_channel<int>(1);
    ASSERT_EQ(tx.try_send(1), SendStatus::Sent);
    std::atomic<int> sent{-1};
    std::thread sender([&, tx2 = tx]() mutable { sent = tx2.send(2) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sent.load(), -1) << "the queue is full, the send waits";
    rx.shutter().shut();
    sender.join();
    EXPECT_EQ(sent.load(), 0);
}

TEST(Channel, AShutterIsNoSenderAndMayOutliveItsQueue) {
    Shutter<int> shutter;
    {
        auto [tx, rx] = make_channel<int>(0);
        shutter = tx.shutter();
        tx.reset();
        std::optional<int> item;
        EXPECT_EQ(rx.try_recv(item), ReceiveStatus::Closed) << "the shutter is no sender";
    }
    shutter.shut();  // the queue is gone: nothing to do
}

}  // namespace
}  // namespace qv::terrain::height_streaming
