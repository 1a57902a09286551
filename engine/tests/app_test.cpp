#include "engine/app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kx::engine {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

struct Counter {
  int value = 0;
};
struct Ping {
  int n = 0;
};
struct Flag {};

// An app stepped by hand on a fake clock.
struct Fixture {
  App app;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  Fixture() { app.set_clock(clock); }
  void frame(Duration advance) {
    clock->advance(advance);
    app.update();
  }
};

TEST(App, RunsSchedulesInFrameOrderAndStartupOnce) {
  Fixture f;
  std::vector<std::string> log;
  auto note = [&log](const char* s) { return [&log, s] { log.push_back(s); }; };
  f.app.add_systems(Schedule::Last, note("last"));
  f.app.add_systems(Schedule::PostUpdate, note("post"));
  f.app.add_systems(Schedule::Update, note("update"));
  f.app.add_systems(Schedule::FixedUpdate, note("fixed"));
  f.app.add_systems(Schedule::FixedPostUpdate, note("fixed_post"));
  f.app.add_systems(Schedule::FixedPreUpdate, note("fixed_pre"));
  f.app.add_systems(Schedule::PreUpdate, note("pre"));
  f.app.add_systems(Schedule::First, note("first"));
  f.app.add_systems(Schedule::Startup, note("startup"));
  f.app.add_systems(Schedule::PostStartup, note("post_startup"));
  f.app.add_systems(Schedule::PreStartup, note("pre_startup"));
  f.app.update();
  f.frame(kDefaultFixedStep);
  EXPECT_EQ(log, (std::vector<std::string>{"pre_startup", "startup", "post_startup", "first", "pre", "update", "post",
                                           "last", "first", "pre", "fixed_pre", "fixed", "fixed_post", "update",
                                           "post", "last"}));
}

TEST(App, FixedStepsFollowAccumulatedTimeWithCappedCatchUp) {
  struct Case {
    Duration advance;
    std::uint32_t steps;
  };
  // Advances accumulate: 10 ms (0), +10 ms (1, 4.375 ms left), +27 ms (2),
  // +1 s (capped to 250 ms: 16 steps).
  const Case cases[] = {{milliseconds(10), 0}, {milliseconds(10), 1}, {milliseconds(27), 2}, {milliseconds(1000), 16}};
  Fixture f;
  int runs = 0;
  std::vector<Duration> fixed_deltas;
  f.app.add_systems(Schedule::FixedUpdate, [&](Res<Time> t) {
    ++runs;
    fixed_deltas.push_back(t->delta());
  });
  Duration update_delta{};
  f.app.add_systems(Schedule::Update, [&](Res<Time> t) { update_delta = t->delta(); });
  f.app.update();  // first frame: delta 0
  for (const auto& c : cases) {
    runs = 0;
    f.frame(c.advance);
    EXPECT_EQ(runs, static_cast<int>(c.steps)) << c.advance.count();
    EXPECT_EQ(f.app.world().resource<FixedTime>().steps_this_frame(), c.steps);
  }
  EXPECT_EQ(update_delta, milliseconds(250));
  for (auto d : fixed_deltas) EXPECT_EQ(d, kDefaultFixedStep);
}

TEST(App, CommandsApplyBetweenSystems) {
  Fixture f;
  std::vector<std::size_t> seen;
  f.app.add_systems(Schedule::Update,
                    chain([](Commands c) { c.spawn(Counter{1}); },
                          [&](Query<const Counter> q) { seen.push_back(q.count()); },
                          [](Commands c) { c.insert_resource(Ping{7}); },
                          [&](Option<Res<Ping>> p) { seen.push_back(p ? static_cast<std::size_t>(p->n) : 0); }));
  f.app.update();
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 7}));
}

TEST(App, AddedFilterSeesEachAdditionOncePerSystem) {
  Fixture f;
  std::vector<int> first_seen, second_seen;
  f.app.add_systems(Schedule::Update,
                    [&](Query<const Counter, Added<Counter>> q) {
                      for (const Counter& c : q) first_seen.push_back(c.value);
                    },
                    [](Commands c, Local<int> frame) {
                      ++*frame;
                      if (*frame <= 2) c.spawn(Counter{*frame * 10});
                    },
                    [&](Query<const Counter, Added<Counter>> q) {
                      for (const Counter& c : q) second_seen.push_back(c.value);
                    });
  f.app.world().spawn(Counter{1});
  f.app.update();
  f.app.update();
  f.app.update();
  // The first system sees a spawn of the spawning system on the next frame,
  // the third one in the same frame; neither sees anything twice.
  EXPECT_EQ(first_seen, (std::vector<int>{1, 10, 20}));
  EXPECT_EQ(second_seen, (std::vector<int>{1, 10, 20}));
}

TEST(App, MessagesWaitForFixedStepReaders) {
  Fixture f;
  std::vector<int> fixed_read, update_read;
  f.app.add_message<Ping>();
  f.app.add_systems(Schedule::Update, [](MessageWriter<Ping> w, Local<int> n) { w.write(Ping{++*n}); });
  f.app.add_systems(Schedule::FixedUpdate, [&](MessageReader<Ping> r) {
    for (const Ping& p : r.read()) fixed_read.push_back(p.n);
  });
  f.app.add_systems(Schedule::Last, [&](MessageReader<Ping> r) {
    for (const Ping& p : r.read()) update_read.push_back(p.n);
  });
  f.app.update();  // writes 1
  for (int i = 0; i < 4; ++i) f.frame(milliseconds(2));  // writes 2..5, no fixed step
  EXPECT_TRUE(fixed_read.empty());
  EXPECT_EQ(f.app.world().resource<Messages<Ping>>().size(), 5u);
  f.frame(milliseconds(8));  // a fixed step: sees 1..5, then 6 is written
  EXPECT_EQ(fixed_read, (std::vector<int>{1, 2, 3, 4, 5}));
  f.frame(kDefaultFixedStep);  // sees 6 once; 1..5 are gone
  EXPECT_EQ(fixed_read, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(update_read, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  // Cleaned at frame start: only 6 (not yet seen by the fixed reader then)
  // and 7 are left.
  EXPECT_EQ(f.app.world().resource<Messages<Ping>>().size(), 2u);
}

TEST(App, MessagesWithoutReadersAreDroppedNextFrame) {
  Fixture f;
  f.app.add_message<Ping>().add_message<Ping>();  // idempotent
  f.app.world().write_message(Ping{1});
  f.app.update();
  EXPECT_TRUE(f.app.world().resource<Messages<Ping>>().empty());
}

TEST(App, SkippedReaderMovesPastMessages) {
  Fixture f;
  std::vector<int> read;
  f.app.insert_resource(Flag{});
  f.app.add_systems(Schedule::Update, [](MessageWriter<Ping> w, Local<int> n) { w.write(Ping{++*n}); },
                    system([&](MessageReader<Ping> r) {
                      for (const Ping& p : r.read()) read.push_back(p.n);
                    }).run_if(!resource_exists<Flag>()));
  f.app.update();
  f.app.update();
  f.app.world().remove_resource<Flag>();
  f.app.update();
  EXPECT_EQ(read, (std::vector<int>{3}));
}

TEST(App, RunConditionsChainsAndSets) {
  struct Gate {};
  Fixture f;
  std::vector<std::string> log;
  int condition_runs = 0;
  auto counted = [&] {
    ++condition_runs;
    return true;
  };
  f.app.add_systems(Schedule::Update,
                    chain([&] { log.push_back("a"); }, [&] { log.push_back("b"); }).run_if(counted),
                    system([&] { log.push_back("gated"); }).in_set<Gate>(),
                    system([&] { log.push_back("either"); })
                        .run_if(resource_exists<Ping>() || resource_exists<Counter>()),
                    system([&] { log.push_back("not"); }).run_if(not_([](Option<Res<Flag>> f) { return f.has_value(); })));
  f.app.configure_set<Gate>(Schedule::Update, resource_exists<Flag>());
  f.app.update();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "not"}));
  EXPECT_EQ(condition_runs, 1);  // once for the whole chain
  log.clear();
  f.app.insert_resource(Flag{}).insert_resource(Counter{});
  f.app.update();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "gated", "either"}));
}

TEST(App, OnTimerRunsWhenThePeriodEnds) {
  Fixture f;
  int runs = 0;
  f.app.add_systems(Schedule::Update, system([&] { ++runs; }).run_if(on_timer(milliseconds(100))));
  f.app.update();
  for (int i = 0; i < 9; ++i) f.frame(milliseconds(10));
  EXPECT_EQ(runs, 0);
  f.frame(milliseconds(10));
  EXPECT_EQ(runs, 1);
  f.frame(milliseconds(95));
  EXPECT_EQ(runs, 1);
  f.frame(milliseconds(5));
  EXPECT_EQ(runs, 2);
}

TEST(App, ExitStatusFirstErrorWinsAndEndsTheLoop) {
  struct Case {
    std::vector<AppExit> written;
    AppExit expected;
  };
  const Case cases[] = {
      {{AppExit::success()}, AppExit::success()},
      {{AppExit::success(), AppExit::error(3), AppExit::error(4)}, AppExit::error(3)},
      {{AppExit::error(0)}, AppExit::error(1)},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.app.add_plugins(MinimalPlugins{});
    f.app.add_systems(Schedule::Update, [&c](MessageWriter<AppExit> w, Res<FrameCount> frames) {
      if (frames->value == 3) {
        for (auto e : c.written) w.write(e);
      }
    });
    const AppExit status = f.app.run();
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(f.app.world().resource<FrameCount>().value, 4u);
  }
}

TEST(App, MinimalRunnerSleepsUntilTheNextFixedStep) {
  Fixture f;
  f.app.add_plugins(MinimalPlugins{});
  int fixed = 0, frames = 0;
  f.app.add_systems(Schedule::FixedUpdate, [&] { ++fixed; });
  f.app.add_systems(Schedule::Update, [&](MessageWriter<AppExit> w) {
    if (++frames == 11) w.write(AppExit::success());
  });
  f.app.run();
  // The fake clock jumps to each deadline: one fixed step per frame after
  // the first.
  EXPECT_EQ(fixed, 10);
  EXPECT_EQ(f.clock->now().time_since_epoch(), 10 * kDefaultFixedStep);
}

TEST(App, WakerCutsTheWaitShort) {
  Fixture f;
  f.app.update();
  f.app.waker().wake();
  f.app.wait_for_next_frame();
  EXPECT_EQ(f.clock->now().time_since_epoch(), Duration::zero());
  f.app.wait_for_next_frame();
  EXPECT_EQ(f.clock->now().time_since_epoch(), kDefaultFixedStep);
}

TEST(App, WakerWakesARealWaitFromAnotherThread) {
  Waker waker;
  const auto start = std::chrono::steady_clock::now();
  std::thread t([waker] {
    std::this_thread::sleep_for(milliseconds(20));
    waker.wake();
  });
  const bool woken = waker.wait_until(start + std::chrono::seconds(10));
  t.join();
  EXPECT_TRUE(woken);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(App, WakerRelaysEachWakeUntilTheRelayIsCleared) {
  Waker waker;
  std::atomic<int> relayed{0};
  waker.set_relay([&relayed] { ++relayed; });
  waker.wake();
  waker.wake();
  EXPECT_EQ(relayed, 2);
  waker.set_relay({});
  waker.wake();
  EXPECT_EQ(relayed, 2);
  EXPECT_TRUE(waker.take());
}

// The render thread: `update` hands the sub-app's steps after extraction
// over and returns; the next extraction waits for them; they run on the
// render thread, which ends with its `on_end`; afterwards they run inline.
TEST(App, RenderThreadRunsTheSubAppsStepsOneFrameBehind) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable opened;
    bool gate_open = false;                 // guarded by mutex
    std::vector<std::string> log;           // guarded by mutex
    std::thread::id render_thread, end_thread;  // guarded by mutex
    void note(std::string line) {
      std::lock_guard lock(mutex);
      log.push_back(std::move(line));
    }
    std::vector<std::string> lines() {
      std::lock_guard lock(mutex);
      return log;
    }
  };
  auto shared = std::make_shared<Shared>();
  Fixture f;
  f.app.init_resource<Counter>();
  f.app.add_systems(Schedule::Update, [](ResMut<Counter> c) { ++c->value; });
  SubApp& sub = f.app.insert_sub_app<RenderApp>();
  sub.add_systems(RenderSchedule::Extract, [shared](Res<MainWorld> main) {
    shared->note("extract " + std::to_string((*main)->resource<Counter>().value));
  });
  sub.add_systems(RenderSchedule::Render, [shared] {
    std::unique_lock lock(shared->mutex);
    shared->render_thread = std::this_thread::get_id();
    shared->opened.wait_for(lock, std::chrono::seconds(30), [&] { return shared->gate_open; });
    shared->log.push_back("render");
  });

  f.app.start_render_thread([shared] {
    std::lock_guard lock(shared->mutex);
    shared->end_thread = std::this_thread::get_id();
  });
  f.frame(kDefaultFixedStep);  // returns while its render waits at the gate
  EXPECT_EQ(shared->lines(), (std::vector<std::string>{"extract 1"}));
  {
    std::lock_guard lock(shared->mutex);
    shared->gate_open = true;
  }
  shared->opened.notify_all();
  f.frame(kDefaultFixedStep);
  f.app.stop_render_thread();
  EXPECT_EQ(shared->lines(), (std::vector<std::string>{"extract 1", "render", "extract 2", "render"}));
  {
    std::lock_guard lock(shared->mutex);
    EXPECT_NE(shared->render_thread, std::this_thread::get_id());
    EXPECT_EQ(shared->end_thread, shared->render_thread);
  }

  f.frame(kDefaultFixedStep);
  EXPECT_EQ(shared->lines().back(), "render");
  std::lock_guard lock(shared->mutex);
  EXPECT_EQ(shared->render_thread, std::this_thread::get_id());
}

struct PluginA {
  std::vector<std::string>* log;
  void build(App& app) const {
    log->push_back("a");
    app.init_resource<Counter>();
  }
};
struct PluginB {
  std::vector<std::string>* log;
  void build(App& app) const {
    log->push_back(app.world().contains_resource<Counter>() ? "b after a" : "b first");
  }
};

TEST(App, PluginsBuildInOrderAndGroupsCanBeConfigured) {
  Fixture f;
  std::vector<std::string> log, other;
  PluginGroup group;
  group.add(PluginA{&other}).add(PluginB{&log}).set(PluginA{&log});
  f.app.add_plugins(std::move(group));
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b after a"}));
  EXPECT_TRUE(other.empty());
  EXPECT_TRUE(f.app.is_plugin_added<PluginB>());
}

TEST(AppDeathTest, SamePluginTwiceIsFatal) {
  std::vector<std::string> log;
  EXPECT_EXIT(
      {
        App app;
        app.add_plugins(PluginA{&log}, PluginA{&log});
      },
      testing::ExitedWithCode(101), "plugin was already added");
}

TEST(AppDeathTest, MissingResourceNamesSystemAndType) {
  EXPECT_EXIT(
      {
        App app;
        app.add_systems(Schedule::Update, [](Res<Counter>) {});
        app.update();
      },
      testing::ExitedWithCode(101), "does not exist: kx::engine::.*Counter");
}

}  // namespace
}  // namespace kx::engine
