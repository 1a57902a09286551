#pragma once
// Shared fixture of the persistence tests: a temporary folder, captured log
// lines and a tiny stored record with a hand-made JSON form (so the layer is
// tested apart from the real codec).

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "persistent/format.hpp"

namespace kx::persistent::testing {

namespace fs = std::filesystem;

/// A stored record: {"value": N}. A negative value cannot be written.
struct Counter {
  int value = 0;
  bool operator==(const Counter&) const = default;
};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& p, std::string_view content) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

/// Names of the entries of a folder, sorted.
inline std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() /
           ("kx_persist_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    kx::log::set_filter(kx::log::Filter::parse("info"));
    kx::log::set_formatter([](kx::log::Level level, std::string_view target, std::string_view message,
                              std::string& out) {
      out = fmt::format("{} {}: {}", kx::log::level_name(level), target, message);
    });
    kx::log::set_sink([this](std::string_view line) {
      std::string l(line);
      if (!l.empty() && l.back() == '\n') l.pop_back();
      log_.push_back(std::move(l));
    });
  }
  void TearDown() override {
    kx::log::set_sink([](std::string_view line) { fwrite(line.data(), 1, line.size(), stderr); });
    fs::remove_all(dir_);
  }

  /// True when some captured line equals `line`.
  bool logged(std::string_view line) const {
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }
  std::string log_text() const {
    std::string all;
    for (const auto& l : log_) all += l + "\n";
    return all;
  }

  fs::path dir_;
  std::vector<std::string> log_;
};

}  // namespace kx::persistent::testing

template <>
struct kx::persistent::JsonCodec<kx::persistent::testing::Counter> {
  using Counter = kx::persistent::testing::Counter;
  static tl::expected<std::string, JsonError> write(const Counter& c, bool pretty) {
    if (c.value < 0) return tl::unexpected(JsonError{"negative values cannot be written"});
    return pretty ? fmt::format("{{\n  \"value\": {}\n}}", c.value) : fmt::format("{{\"value\":{}}}", c.value);
  }
  static tl::expected<Counter, JsonError> read(std::string_view text) {
    auto skip = [&](std::size_t i) {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t' || text[i] == '\r')) ++i;
      return i;
    };
    auto fail = [](std::size_t at) { return tl::unexpected(JsonError{"expected value", 1, at + 1}); };
    std::size_t i = skip(0);
    if (text.substr(i, 1) != "{") return fail(i);
    i = skip(i + 1);
    if (text.substr(i, 7) != "\"value\"") return fail(i);
    i = skip(i + 7);
    if (text.substr(i, 1) != ":") return fail(i);
    i = skip(i + 1);
    Counter c;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), c.value);
    if (ec != std::errc()) return fail(i);
    i = skip(static_cast<std::size_t>(end - text.data()));
    if (text.substr(i, 1) != "}") return fail(i);
    if (skip(i + 1) != text.size()) return tl::unexpected(JsonError{"trailing characters", 1, i + 2});
    return c;
  }
};
