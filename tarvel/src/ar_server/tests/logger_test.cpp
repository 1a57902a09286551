#include "ar_server/logger.hpp"

#include <gtest/gtest.h>

using namespace tarvel::ar_server;
using kx::log::Level;

TEST(ServerLogger, DefaultSpecSilencesLibrariesAndEngine) {
  auto spec = parse_log_spec(kDefaultLogSpec).value();
  EXPECT_EQ(spec.level_for("tarvel::ar_server"), Level::Debug);
  EXPECT_EQ(spec.level_for("engine::schedule"), Level::Off);
  EXPECT_EQ(spec.level_for("persistent"), Level::Off);
  EXPECT_EQ(spec.level_for("hidapi"), Level::Off);
}

TEST(ServerLogger, SpecForms) {
  EXPECT_EQ(parse_log_spec("info")->level_for("tarvel"), Level::Info);
  EXPECT_EQ(parse_log_spec("INFO")->level_for("tarvel"), Level::Info);
  // A bare module name switches that module to every level, others off.
  auto bare = parse_log_spec("tarvel::ar").value();
  EXPECT_EQ(bare.level_for("tarvel::ar_server"), Level::Trace);  // plain prefix match
  EXPECT_EQ(bare.level_for("engine"), Level::Off);
  auto mixed = parse_log_spec("warn,tarvel=debug,tarvel::noisy=off/conn").value();
  EXPECT_EQ(mixed.level_for("tarvel::x"), Level::Debug);
  EXPECT_EQ(mixed.level_for("tarvel::noisy::y"), Level::Off);
  EXPECT_EQ(mixed.level_for("other"), Level::Warn);
  EXPECT_EQ(mixed.pattern, "conn");
}

TEST(ServerLogger, BadSpecsAreRejectedWithTheBadPart) {
  for (auto bad : {"tarvel=loud", "a=b=c", "info/x/y", "info/(["}) {
    auto r = parse_log_spec(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_FALSE(r.error().empty());
  }
  EXPECT_NE(parse_log_spec("tarvel=loud").error().find("loud"), std::string::npos);
}

TEST(ServerLogger, LineForm) {
  EXPECT_EQ(format_log_line(Level::Info, "tarvel::ar_server", "hello", false), "INFO [tarvel::ar_server] hello");
  EXPECT_EQ(format_log_line(Level::Error, "", "x", false), "ERROR [<unnamed>] x");
  EXPECT_NE(format_log_line(Level::Error, "m", "x", true).find("\x1b["), std::string::npos);
}
