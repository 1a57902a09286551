// Per-frame cost of the engine with 50 trivial systems in Update (target:
// under 10 µs per frame).
#include <benchmark/benchmark.h>

#include "engine/app.hpp"

namespace {

using namespace kx::engine;

struct Counter {
  std::uint64_t value = 0;
};

void BM_Frame50TrivialSystems(benchmark::State& state) {
  App app;
  app.insert_resource(Counter{});
  for (int i = 0; i < 50; ++i) app.add_systems(Schedule::Update, [](ResMut<Counter> c) { ++c->value; });
  app.update();
  for (auto _ : state) app.update();
  benchmark::DoNotOptimize(app.world().resource<Counter>().value);
}
BENCHMARK(BM_Frame50TrivialSystems);

void BM_Frame50SystemsWithMessagesAndQueries(benchmark::State& state) {
  struct Sample {
    float v;
  };
  struct Pos {
    float x;
  };
  App app;
  for (int i = 0; i < 100; ++i) app.world().spawn(Pos{float(i)});
  app.add_systems(Schedule::Update, [](MessageWriter<Sample> w) { w.write(Sample{1.0f}); });
  for (int i = 0; i < 24; ++i) {
    app.add_systems(Schedule::Update, [](MessageReader<Sample> r) {
      for (const Sample& s : r.read()) benchmark::DoNotOptimize(s.v);
    });
    app.add_systems(Schedule::Update, [](Query<Pos> q) {
      for (Pos& p : q) p.x += 1.0f;
    });
  }
  app.add_systems(Schedule::Update, [](Commands) {});
  app.update();
  for (auto _ : state) app.update();
}
BENCHMARK(BM_Frame50SystemsWithMessagesAndQueries);

}  // namespace
