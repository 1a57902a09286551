#include "base/log.hpp"

#include <gtest/gtest.h>

using kx::log::Filter;
using kx::log::Level;

TEST(LogFilter, LongestPrefixWins) {
  Filter f = Filter::parse("warn,tarvel=info,tarvel::ar_server_plugins=trace,tarvel::ar_server_plugins::udp=off");
  EXPECT_EQ(f.level_for("libs::other"), Level::Warn);
  EXPECT_EQ(f.level_for("tarvel"), Level::Info);
  EXPECT_EQ(f.level_for("tarvel::plugins::setup"), Level::Info);
  EXPECT_EQ(f.level_for("tarvel::ar_server_plugins::web_socket"), Level::Trace);
  EXPECT_EQ(f.level_for("tarvel::ar_server_plugins::udp"), Level::Off);
  // A prefix only matches on module boundaries.
  EXPECT_EQ(f.level_for("tarvel_other"), Level::Warn);
  EXPECT_EQ(f.max_level(), Level::Trace);
}

TEST(LogFilter, DefaultsAndNoise) {
  EXPECT_EQ(Filter::parse("").level_for("x"), Level::Error);
  EXPECT_EQ(Filter::parse("debug").level_for("x"), Level::Debug);
  EXPECT_EQ(Filter::parse(" , nonsense=loud , INFO").level_for("x"), Level::Info);
}

TEST(Log, WritesThroughFormatterAndSink) {
  std::string captured;
  kx::log::set_sink([&](std::string_view line) { captured.append(line); });
  kx::log::set_formatter([](Level l, std::string_view t, std::string_view m, std::string& out) {
    out = fmt::format("[{}] {}: {}", kx::log::level_name(l), t, m);
  });
  kx::log::set_filter(Filter::parse("info,noisy=error"));
  KX_INFO("tarvel::setup", "started {}", 1);
  KX_DEBUG("tarvel::setup", "hidden");
  KX_WARN("noisy::child", "hidden too");
  KX_ERROR("noisy", "shown");
  EXPECT_EQ(captured, "[INFO] tarvel::setup: started 1\n[ERROR] noisy: shown\n");
  kx::log::set_formatter(kx::log::default_format);
}
