// Tasks on the event loop: eager start, awaiting, completion order, and the
// fake clock's virtual time.

#include <gtest/gtest.h>

#include "app_common/clock.hpp"
#include "app_common/task.hpp"
#include "app_testing.hpp"

namespace kx::app {
namespace {

using namespace std::chrono_literals;

Task<int> afterDelay(Clock& clock, std::chrono::milliseconds d, int value, std::vector<int>& trace) {
  trace.push_back(-value);
  co_await clock.delay(d);
  trace.push_back(value);
  co_return value;
}

Task<int> sumOfTwo(Clock& clock, std::vector<int>& trace) {
  int a = co_await afterDelay(clock, 300ms, 1, trace);
  int b = co_await afterDelay(clock, 100ms, 2, trace);
  co_return a + b;
}

TEST(Task, StartsAtOnceAndResumesInVirtualTime) {
  FakeClock clock;
  std::vector<int> trace;
  auto t = sumOfTwo(clock, trace);
  EXPECT_EQ(trace, (std::vector<int>{-1}));  // ran up to its first wait
  EXPECT_FALSE(t.done());
  clock.advance(299ms);
  EXPECT_FALSE(t.done());
  clock.advance(1ms);
  EXPECT_EQ(trace, (std::vector<int>{-1, 1, -2}));
  clock.advance(100ms);
  ASSERT_TRUE(t.done());
  EXPECT_EQ(*t.peek(), 3);
  EXPECT_EQ(clock.elapsed(), 400ms);
}

TEST(Task, DroppedTaskStillFinishes) {
  FakeClock clock;
  std::vector<int> trace;
  { (void)afterDelay(clock, 50ms, 7, trace); }
  clock.advance(50ms);
  EXPECT_EQ(trace, (std::vector<int>{-7, 7}));
}

TEST(Task, CompleterWakesTheAwaiter) {
  Completer<QString> c;
  QString got;
  auto waiter = [](Task<QString> t, QString& out) -> Task<void> { out = co_await t; }(c.task(), got);
  EXPECT_FALSE(waiter.done());
  c.complete("done");
  c.complete("again");  // a second completion changes nothing
  EXPECT_TRUE(waiter.done());
  EXPECT_EQ(got, "done");
}

Task<int> passOn(Task<int> inner) { co_return co_await inner; }

TEST(Task, AWaitThatCanNoLongerEndDestroysTheWaitersUpTheChain) {
  struct Case {
    const char* source;
    // Starts a wait on the source, then takes the source away.
    std::function<void(std::function<void(Task<int>)> wait)> run;
  };
  const Case cases[] = {
      {"a clock destroyed with the delay scheduled",
       [](auto wait) {
         auto clock = std::make_unique<FakeClock>();
         std::vector<int> trace;
         wait(afterDelay(*clock, 1s, 1, trace));
         clock.reset();
       }},
      {"a clock that drops its runs",
       [](auto wait) {
         FakeClock clock;
         std::vector<int> trace;
         wait(afterDelay(clock, 1s, 1, trace));
         clock.dropPending();
       }},
      {"a completer dropped uncompleted",
       [](auto wait) {
         auto c = std::make_unique<Completer<int>>();
         wait(c->task());
         c.reset();
       }},
      {"a task awaited after it was abandoned",
       [](auto wait) {
         auto task = std::make_unique<Completer<int>>()->task();
         wait(std::move(task));
       }},
      {"an outside wait whose source goes",
       [](auto wait) {
         auto c = std::make_unique<Completer<int>>();
         wait(external(c->task()));
         c.reset();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const int outside = ExternalWaits::count();
    std::optional<test::AwaitProbe> probe;
    c.run([&](Task<int> t) { probe.emplace(passOn(passOn(std::move(t)))); });
    ASSERT_TRUE(probe);
    EXPECT_FALSE(probe->resumed());
    EXPECT_TRUE(probe->frameGone());
    EXPECT_EQ(ExternalWaits::count(), outside);
  }
}

TEST(Task, AnsweredWaitsStillResumeOnce) {
  FakeClock clock;
  std::vector<int> trace;
  test::AwaitProbe delayed(passOn(afterDelay(clock, 1s, 5, trace)));
  Completer<int> c;
  std::optional<test::AwaitProbe> completed;
  {
    auto copy = c;  // one copy going leaves the others to complete
    completed.emplace(passOn(copy.task()));
  }
  EXPECT_FALSE(delayed.frameGone());
  EXPECT_FALSE(completed->frameGone());
  c.complete(1);
  clock.advance(1s);
  EXPECT_TRUE(delayed.resumed() && delayed.frameGone());
  EXPECT_TRUE(completed->resumed() && completed->frameGone());
  EXPECT_EQ(trace, (std::vector<int>{-5, 5}));
}

TEST(FakeClock, AdvanceToNextRunsOneTimerAtATime) {
  FakeClock clock;
  std::vector<int> order;
  clock.schedule(100ms, [&] { order.push_back(1); });
  clock.schedule(100ms, [&] { order.push_back(2); });
  auto dropped = clock.schedule(50ms, [&] { order.push_back(0); });
  clock.cancel(dropped);
  clock.cancel(12345);  // unknown ids are ignored
  ASSERT_TRUE(clock.advanceToNext());
  EXPECT_EQ(order, (std::vector<int>{1}));
  EXPECT_EQ(clock.elapsed(), 100ms);
  ASSERT_TRUE(clock.advanceToNext());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(clock.advanceToNext());
}

}  // namespace
}  // namespace kx::app
