#include "base/channel.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(Channel, BoundedBlocksThenDeliversInOrder) {
  auto [tx, rx] = kx::bounded<int>(2);
  ASSERT_TRUE(tx.try_send(1));
  ASSERT_TRUE(tx.try_send(2));
  auto full = tx.try_send(3);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind, kx::ChannelError::Full);
  EXPECT_EQ(full.error().value, 3);

  auto timed = tx.send_timeout(3, 20ms);
  ASSERT_FALSE(timed);
  EXPECT_EQ(timed.error().kind, kx::ChannelError::Timeout);

  std::thread producer([tx2 = tx]() mutable { ASSERT_TRUE(tx2.send(3)); });
  EXPECT_EQ(rx.recv().value(), 1);
  EXPECT_EQ(rx.recv().value(), 2);
  EXPECT_EQ(rx.recv().value(), 3);
  producer.join();
  EXPECT_EQ(rx.try_recv().error(), kx::ChannelError::Empty);
  EXPECT_EQ(rx.recv_timeout(10ms).error(), kx::ChannelError::Timeout);
}

TEST(Channel, ReceiverDrainsAfterLastSenderIsGone) {
  auto [tx, rx] = kx::unbounded<std::string>();
  {
    auto tx2 = tx;
    ASSERT_TRUE(tx2.send("a"));
  }
  ASSERT_TRUE(tx.send("b"));
  EXPECT_FALSE(rx.is_disconnected());
  { auto dropped = std::move(tx); }
  EXPECT_EQ(rx.recv().value(), "a");
  EXPECT_EQ(rx.recv_timeout(1s).value(), "b");
  EXPECT_EQ(rx.recv().error(), kx::ChannelError::Disconnected);
  EXPECT_EQ(rx.try_recv().error(), kx::ChannelError::Disconnected);
}

TEST(Channel, DroppedReceiverWakesBlockedSender) {
  auto [tx, rx] = kx::bounded<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::thread consumer_gone([r = std::move(rx)]() mutable {
    std::this_thread::sleep_for(20ms);
    auto dropped = std::move(r);
  });
  auto res = tx.send(2);  // blocks until the receiver is dropped
  consumer_gone.join();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, kx::ChannelError::Disconnected);
  EXPECT_TRUE(tx.is_disconnected());
}
