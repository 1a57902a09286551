// The native services library writes its own warnings, filtered by
// KELMOXR_LOG like the renderer's log. Each case loads the shipped library
// in a child process of its own (the filter is read once, at load).

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

/// What the library wrote to standard error after one release of an object
/// it does not hold, with KELMOXR_LOG set to `filter` (unset for none).
std::string stderr_of_bad_release(const std::optional<std::string>& filter) {
  char tmpl[] = "/tmp/kx_native_log_XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) return "<no temp file>";
  pid_t child = fork();
  if (child == 0) {
    if (filter)
      setenv("KELMOXR_LOG", filter->c_str(), 1);
    else
      unsetenv("KELMOXR_LOG");
    unsetenv("DISPLAY");
    dup2(fd, STDERR_FILENO);
    void* lib = dlopen(KX_NATIVE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto release = lib ? reinterpret_cast<void (*)(std::uint64_t)>(dlsym(lib, "kelmoxr_native_VirtualDisplay_release"))
                       : nullptr;
    if (!release) _exit(2);
    release(0xdead0000);
    _exit(0);  // without unloading: only the line is of interest
  }
  close(fd);
  int status = 0;
  waitpid(child, &status, 0);
  std::ifstream in(tmpl);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(tmpl);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child failed> " + text;
  return text;
}

TEST(NativeLog, WarningsFollowKelmoxrLog) {
  struct Case {
    std::optional<std::string> filter;
    bool written;
  };
  const Case cases[] = {
      {std::nullopt, true},  // warnings by default
      {"", true},
      {"info", true},
      {"error,kelmoxr_native=warn", true},
      {"kelmoxr_native=trace", true},
      {"off", false},
      {"error", false},
      {"warn,kelmoxr_native=error", false},
      {"kelmoxr_native::socket=trace", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.value_or("<unset>"));
    std::string text = stderr_of_bad_release(c.filter);
    ASSERT_EQ(text.find("<child failed>"), std::string::npos) << text;
    bool written = text.find(" WARN kelmoxr_native: release of unknown VirtualDisplay") != std::string::npos;
    EXPECT_EQ(written, c.written) << text;
  }
}

}  // namespace
