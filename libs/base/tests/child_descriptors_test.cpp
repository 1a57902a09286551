// A program started on its own inherits the standard streams and nothing
// else, and a program that cannot start is reported.

#include "base/child_descriptors.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/wait_until.hpp"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SpawnDetached, TheProgramGetsOnlyTheStandardStreams) {
  // A descriptor of this process without close-on-exec, as libraries leave
  // them.
  const int leaked = ::dup(STDERR_FILENO);
  ASSERT_GE(leaked, 3);
  const fs::path answer = fs::temp_directory_path() / ("kx_spawn_" + std::to_string(::getpid()));
  fs::remove(answer);
  const std::string part = answer.string() + ".part";
  const std::string script = "if [ -e /proc/$$/fd/" + std::to_string(leaked) +
                             " ]; then echo open; else echo closed; fi > " + part + " && mv " + part + " " +
                             answer.string();
  ASSERT_TRUE(spawn_detached("sh", {"-c", script}));  // found in PATH
  ASSERT_TRUE(wait_until([&] { return fs::exists(answer); }, 30s, 10ms));
  ::close(leaked);
  std::ifstream in(answer);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "closed\n");
  fs::remove(answer);
}

TEST(SpawnDetached, AProgramThatCannotStartIsReported) {
  EXPECT_FALSE(spawn_detached("/nonexistent/program", {}));
  EXPECT_FALSE(spawn_detached("kx-no-such-program", {}));
  EXPECT_FALSE(spawn_detached("/dev/null", {}));  // not a program
}

}  // namespace
}  // namespace kx
