#include "log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zembra::xr {
namespace {

struct Seen {
  int level;
  std::string tag;
  std::string message;
};
std::vector<Seen> g_seen;

void hook(int level, const char* tag, const char* message) { g_seen.push_back({level, tag, message}); }

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    set_log_hook(hook);
  }
  void TearDown() override {
    set_log_hook(nullptr);
    set_log_level(2);
  }
};

TEST_F(LogTest, LevelStoresZeroToTwoElseThree) {
  const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 3}, {-1, 3}, {258, 3}};
  for (auto [in, stored] : cases) {
    set_log_level(in);
    EXPECT_EQ(log_level(), stored) << in;
  }
}

TEST_F(LogTest, FilterHookAndStreams) {
  set_log_level(2);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  GLOG_D("hidden %d", 1);
  GLOG_I("shown %d", 2);
  GLOG_E("broken %s", "pipe");
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "[I][libglasses] shown 2\n");
  EXPECT_EQ(err, "[E][libglasses] broken pipe\n");
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].level, 2);
  EXPECT_EQ(g_seen[0].tag, "libglasses");
  EXPECT_EQ(g_seen[1].message, "broken pipe");

  set_log_level(0);
  GLOG_E("silenced");
  EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(LogTest, LongMessagesAreCutAndHookRemovalIsImmediate) {
  set_log_level(2);
  const std::string long_text(2000, 'x');
  ::testing::internal::CaptureStdout();
  GLOG_I("%s", long_text.c_str());
  set_log_hook(nullptr);
  GLOG_I("after");
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].message.size(), 1023u);
  EXPECT_NE(out.find("[I][libglasses] after\n"), std::string::npos);
}

}  // namespace
}  // namespace zembra::xr
