#include "platform/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"

namespace kx::platform {
namespace {

namespace fs = std::filesystem;

// user-dirs.dirs is a few lines; anything longer is not what we look for.
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> under_home(const char* variable, const char* relative) {
  if (auto dir = absolute_env(variable)) return dir;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / relative;
}

// Reads the value of `key` from a user-dirs.dirs file: a line
//   KEY="$HOME/Folder"   or   KEY="/absolute/folder"
std::optional<fs::path> user_dirs_entry(const fs::path& file, std::string_view key, const fs::path& home) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content(kMaxUserDirsBytes, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<std::size_t>(in.gcount()));
  for (std::string_view line : split(content, '\n')) {
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos || trim(line.substr(0, eq)) != key) continue;
    std::string_view value = trim(line.substr(eq + 1));
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    constexpr std::string_view kHome = "$HOME";
    if (value.substr(0, kHome.size()) == kHome) {
      std::string_view rest = value.substr(kHome.size());
      if (rest.empty()) return home;
      if (rest.front() != '/') return std::nullopt;
      return home / fs::path(std::string(rest.substr(1)));
    }
    fs::path p{std::string(value)};
    if (!p.is_absolute()) return std::nullopt;
    return p;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> home_dir() {
  if (auto home = absolute_env("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::nullopt;
  if (found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  fs::path p(found->pw_dir);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> config_dir() { return under_home("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> cache_dir() { return under_home("XDG_CACHE_HOME", ".cache"); }
std::optional<fs::path> data_dir() { return under_home("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }

std::optional<fs::path> documents_dir() {
  if (auto dir = absolute_env("XDG_DOCUMENTS_DIR")) return dir;
  auto home = home_dir();
  if (!home) return std::nullopt;
  if (auto config = config_dir()) {
    if (auto entry = user_dirs_entry(*config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR", *home)) return entry;
  }
  return *home / "Documents";
}

}  // namespace kx::platform
