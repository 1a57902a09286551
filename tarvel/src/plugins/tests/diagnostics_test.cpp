// The diagnostics store and its three sources; the /proc parsers on fixed
// text.
#include "plugins/diagnostics.hpp"

#include <gtest/gtest.h>

#include "plugins/diagnostic_manager.hpp"
#include "plugins/system_info.hpp"

namespace tarvel::plugins {
namespace {

using namespace std::chrono_literals;

TEST(DiagnosticsSources, AreAddedInOrderWithTheirHistoryAndSmoothing) {
  kx::engine::App app;
  app.add_plugins(diagnostic_manager::DiagnosticManagerPlugin{});
  struct Expected {
    std::string_view path;
    std::size_t history;
    double smoothing;
    std::string_view suffix;
  };
  const Expected expected[] = {
      {"fps", 120, 2.0 / 121.0, ""},
      {"frame_time", 120, 0.01652892561983471, "ms"},
      {"frame_count", 120, 2.0 / 121.0, ""},
      {"entity_count", 120, 2.0 / 21.0, ""},
      {"system/cpu_usage", kSystemInfoHistory, kSystemInfoSmoothing, "%"},
      {"system/mem_usage", kSystemInfoHistory, kSystemInfoSmoothing, "%"},
      {"process/cpu_usage", kSystemInfoHistory, kSystemInfoSmoothing, "%"},
      {"process/mem_usage", kSystemInfoHistory, kSystemInfoSmoothing, "MiB"},
  };
  const auto& all = app.world().resource<DiagnosticsStore>().all();
  ASSERT_EQ(all.size(), std::size(expected));
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(all[i].path(), expected[i].path);
    EXPECT_EQ(all[i].max_history(), expected[i].history);
    EXPECT_DOUBLE_EQ(all[i].smoothing_factor(), expected[i].smoothing);
    EXPECT_EQ(all[i].suffix(), expected[i].suffix);
  }
}

TEST(Diagnostic, KeepsABoundedHistoryItsAverageAndASmoothedValue) {
  Diagnostic d("x", "", 3, 0.5);
  EXPECT_FALSE(d.value());
  EXPECT_FALSE(d.average());
  EXPECT_FALSE(d.smoothed());
  struct Step {
    double sample, value, average, smoothed;
  };
  // Smoothed: the first sample, then s += 0.5 * (sample - s).
  const Step steps[] = {
      {10, 10, 10, 10},
      {20, 20, 15, 15},
      {30, 30, 20, 22.5},
      {40, 40, 30, 31.25},  // 10 leaves the history
  };
  for (const Step& s : steps) {
    d.add_measurement(s.sample);
    EXPECT_DOUBLE_EQ(*d.value(), s.value);
    EXPECT_DOUBLE_EQ(*d.average(), s.average);
    EXPECT_DOUBLE_EQ(*d.smoothed(), s.smoothed);
  }
  EXPECT_EQ(d.history_len(), 3u);
  d.add_measurement(std::numeric_limits<double>::quiet_NaN());
  d.add_measurement(std::numeric_limits<double>::infinity());
  EXPECT_DOUBLE_EQ(*d.value(), 40);
  EXPECT_DOUBLE_EQ(*d.smoothed(), 31.25);
}

TEST(DiagnosticsSources, MeasureFrameTimeFramesAndEntitiesOnTheAppClock) {
  kx::engine::App app;
  auto clock = std::make_shared<kx::engine::FakeClock>();
  app.set_clock(clock);
  app.add_plugins(FrameTimeDiagnostics{}, EntityCountDiagnostics{});
  app.world().spawn_empty();
  app.world().spawn_empty();
  app.update();  // no frame time yet
  for (int i = 0; i < 3; ++i) {
    clock->advance(20ms);
    app.update();
  }
  const auto& store = app.world().resource<DiagnosticsStore>();
  EXPECT_DOUBLE_EQ(*store.get("frame_time")->value(), 20.0);
  EXPECT_DOUBLE_EQ(*store.get("frame_time")->smoothed(), 20.0);
  EXPECT_DOUBLE_EQ(*store.get("fps")->value(), 50.0);
  EXPECT_EQ(store.get("fps")->history_len(), 3u);
  EXPECT_DOUBLE_EQ(*store.get("frame_count")->value(), 4.0);
  EXPECT_DOUBLE_EQ(*store.get("entity_count")->value(), 2.0);
}

// /proc texts as Linux writes them.
constexpr std::string_view kStat1 =
    "cpu  100 0 50 800 50 0 0 0 0 0\n"
    "cpu0 50 0 25 400 25 0 0 0 0 0\n"
    "intr 123\n";
constexpr std::string_view kStat2 =
    "cpu  160 0 70 900 70 0 0 0 0 0\n"
    "cpu0 80 0 35 450 35 0 0 0 0 0\n";
constexpr std::string_view kMeminfo =
    "MemTotal:       16000000 kB\n"
    "MemFree:         1000000 kB\n"
    "MemAvailable:   12000000 kB\n"
    "Buffers:          100000 kB\n";
// A command name with blanks and parentheses; utime 30, stime 10.
std::string self_stat(int utime, int stime) {
  return "4242 (tar vel) (x)) S 1 4242 4242 0 -1 4194304 500 0 0 0 " + std::to_string(utime) + " " +
         std::to_string(stime) + " 0 0 20 0 7 0 12345 1000000 2560 18446744073709551615\n";
}
constexpr std::string_view kStatm = "50000 2560 1000 10 0 3000 0\n";

TEST(SystemInfo, ParsesTheProcFiles) {
  EXPECT_EQ(parse_cpu_ticks(kStat1)->total, 1000u);
  EXPECT_EQ(parse_cpu_ticks(kStat1)->idle, 850u);
  EXPECT_EQ(parse_meminfo(kMeminfo)->total_kib, 16000000u);
  EXPECT_EQ(parse_meminfo(kMeminfo)->available_kib, 12000000u);
  EXPECT_EQ(parse_process_ticks(self_stat(30, 10)), 40u);
  EXPECT_EQ(parse_resident_pages(kStatm), 2560u);

  for (std::string_view bad : {"", "cpu0 1 2 3 4 5 6 7 8\n", "cpu  1 2 3 x 5 6 7 8\n", "cpu  1 2 3\n"}) {
    EXPECT_FALSE(parse_cpu_ticks(bad)) << bad;
  }
  EXPECT_FALSE(parse_meminfo("MemTotal: 100 kB\n"));
  EXPECT_FALSE(parse_meminfo("MemTotal: 0 kB\nMemAvailable: 0 kB\n"));
  EXPECT_FALSE(parse_process_ticks("4242 (tarvel S 1 2"));
  EXPECT_FALSE(parse_process_ticks("4242 (tarvel) S 1 2 3"));
  EXPECT_FALSE(parse_resident_pages("50000"));
}

TEST(SystemInfo, CpuUseIsTheShareOfTicksSinceThePreviousSample) {
  SystemUsageMeter meter;
  ProcSnapshot snap{std::string(kStat1), std::string(kMeminfo), self_stat(30, 10), std::string(kStatm), 4096};
  const SystemUsage first = meter.sample(snap);
  EXPECT_FALSE(first.system_cpu_percent) << "CPU use needs two samples";
  EXPECT_FALSE(first.process_cpu_percent);
  EXPECT_DOUBLE_EQ(*first.system_mem_percent, 25.0);
  EXPECT_DOUBLE_EQ(*first.process_mem_mib, 10.0);  // 2560 pages of 4 KiB

  snap.stat = std::string(kStat2);  // 200 ticks passed, 120 of them idle
  snap.self_stat = self_stat(50, 20);  // 30 of them this process's
  const SystemUsage second = meter.sample(snap);
  EXPECT_DOUBLE_EQ(*second.system_cpu_percent, 40.0);
  EXPECT_DOUBLE_EQ(*second.process_cpu_percent, 15.0);

  const SystemUsage still = meter.sample(snap);
  EXPECT_FALSE(still.system_cpu_percent) << "no tick passed";
}

TEST(SystemInfo, ReadsThisMachinesProcFiles) {
  const auto snap = read_proc_snapshot();
  ASSERT_TRUE(snap);
  EXPECT_TRUE(parse_cpu_ticks(snap->stat));
  EXPECT_TRUE(parse_meminfo(snap->meminfo));
  EXPECT_TRUE(parse_process_ticks(snap->self_stat));
  EXPECT_GT(parse_resident_pages(snap->self_statm).value_or(0), 0u);
}

TEST(SystemInfo, TheSourceSamplesAtTheFirstFrameThenOncePerSecond) {
  kx::engine::App app;
  auto clock = std::make_shared<kx::engine::FakeClock>();
  app.set_clock(clock);
  app.add_plugins(SystemInformationDiagnostics{});
  int reads = 0;
  app.insert_resource(SystemInfoReader{[&]() -> std::optional<ProcSnapshot> {
    ++reads;
    return ProcSnapshot{std::string(reads == 1 ? kStat1 : kStat2), std::string(kMeminfo), self_stat(30, 10),
                        std::string(kStatm), 4096};
  }});
  app.update();
  EXPECT_EQ(reads, 1);
  for (int i = 0; i < 3; ++i) {
    clock->advance(250ms);
    app.update();
  }
  EXPECT_EQ(reads, 1);
  clock->advance(250ms);
  app.update();
  EXPECT_EQ(reads, 2);
  const auto& store = app.world().resource<DiagnosticsStore>();
  EXPECT_DOUBLE_EQ(*store.get("system/cpu_usage")->value(), 40.0);
  EXPECT_DOUBLE_EQ(*store.get("system/mem_usage")->value(), 25.0);
  EXPECT_EQ(store.get("system/mem_usage")->history_len(), 2u);
}

}  // namespace
}  // namespace tarvel::plugins
