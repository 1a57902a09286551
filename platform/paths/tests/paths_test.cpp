#include "platform/paths.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Sets or clears environment variables for one test and restores them after.
class EnvGuard {
 public:
  ~EnvGuard() {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Paths, XdgVariablesWinWhenAbsolute) {
  EnvGuard env;
  env.set("HOME", "/home/someone");
  env.set("XDG_CONFIG_HOME", "/tmp/cfg");
  env.set("XDG_CACHE_HOME", "/tmp/cache");
  env.set("XDG_DATA_HOME", "/tmp/data");
  env.set("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(kx::platform::config_dir(), fs::path("/tmp/cfg"));
  EXPECT_EQ(kx::platform::cache_dir(), fs::path("/tmp/cache"));
  EXPECT_EQ(kx::platform::data_dir(), fs::path("/tmp/data"));
  EXPECT_EQ(kx::platform::runtime_dir(), fs::path("/run/user/1000"));
}

TEST(Paths, UnsetEmptyOrRelativeVariablesFallBackToHome) {
  EnvGuard env;
  env.set("HOME", "/home/someone");
  env.set("XDG_CONFIG_HOME", nullptr);
  env.set("XDG_CACHE_HOME", "");
  env.set("XDG_DATA_HOME", "relative/data");
  env.set("XDG_RUNTIME_DIR", "relative");
  EXPECT_EQ(kx::platform::config_dir(), fs::path("/home/someone/.config"));
  EXPECT_EQ(kx::platform::cache_dir(), fs::path("/home/someone/.cache"));
  EXPECT_EQ(kx::platform::data_dir(), fs::path("/home/someone/.local/share"));
  EXPECT_EQ(kx::platform::runtime_dir(), std::nullopt);
}

TEST(Paths, DocumentsFromUserDirsFile) {
  fs::path cfg = fs::temp_directory_path() / ("kx_paths_" + std::to_string(getpid()));
  fs::create_directories(cfg);
  EnvGuard env;
  env.set("HOME", "/home/someone");
  env.set("XDG_CONFIG_HOME", cfg.c_str());
  env.set("XDG_DOCUMENTS_DIR", nullptr);

  EXPECT_EQ(kx::platform::documents_dir(), fs::path("/home/someone/Documents"));

  std::ofstream(cfg / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                        << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                        << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  EXPECT_EQ(kx::platform::documents_dir(), fs::path("/home/someone/Dokumente"));

  env.set("XDG_DOCUMENTS_DIR", "/data/docs");
  EXPECT_EQ(kx::platform::documents_dir(), fs::path("/data/docs"));
  fs::remove_all(cfg);
}

}  // namespace
