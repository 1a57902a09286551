#include "base/log.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

#include "base/text.hpp"

namespace kx::log {
namespace {

std::optional<Level> parse_level(std::string_view word) {
  std::string w = to_lower(trim(word));
  if (w == "off") return Level::Off;
  if (w == "error") return Level::Error;
  if (w == "warn") return Level::Warn;
  if (w == "info") return Level::Info;
  if (w == "debug") return Level::Debug;
  if (w == "trace") return Level::Trace;
  return std::nullopt;
}

bool target_matches(std::string_view prefix, std::string_view target) {
  if (!target.starts_with(prefix)) return false;
  return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

struct State {
  std::mutex mutex;  // guards filter, formatter, sink
  Filter filter = Filter::parse("error");
  Formatter formatter = default_format;
  Sink sink = [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  };
  std::atomic<int> max_level{static_cast<int>(Level::Error)};
};

// Never destroyed: threads that outlive `main` (the glasses bridge is left
// to finish on its own at exit) may still log while static objects go.
State& state() {
  static State* s = new State;
  return *s;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Off: return "OFF";
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "?";
}

Filter Filter::parse(std::string_view directives, Level fallback) {
  Filter f;
  f.default_ = fallback;
  for (std::string_view part : split(directives, ',')) {
    part = trim(part);
    if (part.empty()) continue;
    auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(part)) {
        f.default_ = *level;
      } else {
        // A bare target name turns everything on for it, like the original filter syntax.
        f.targets_.emplace_back(std::string(part), Level::Trace);
      }
      continue;
    }
    auto level = parse_level(part.substr(eq + 1));
    if (!level) continue;
    std::string target(trim(part.substr(0, eq)));
    // A later directive for the same target replaces the earlier one.
    std::erase_if(f.targets_, [&](const auto& t) { return t.first == target; });
    f.targets_.emplace_back(std::move(target), *level);
  }
  return f;
}

Level Filter::level_for(std::string_view target) const {
  const std::pair<std::string, Level>* best = nullptr;
  for (const auto& t : targets_) {
    if (target_matches(t.first, target) && (!best || t.first.size() > best->first.size())) best = &t;
  }
  return best ? best->second : default_;
}

Level Filter::max_level() const {
  Level m = default_;
  for (const auto& t : targets_)
    if (t.second > m) m = t.second;
  return m;
}

void init_from_env(std::string_view default_directives) {
  const char* env = std::getenv("KELMOXR_LOG");
  if (env && *env) {
    set_filter(Filter::parse(env));
  } else {
    set_filter(Filter::parse(default_directives));
  }
}

void set_filter(Filter filter) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.max_level = static_cast<int>(filter.max_level());
  s.filter = std::move(filter);
}

void set_formatter(Formatter formatter) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.formatter = std::move(formatter);
}

void set_sink(Sink sink) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.sink = std::move(sink);
}

void default_format(Level level, std::string_view target, std::string_view message, std::string& out) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  fmt::format_to(std::back_inserter(out), "{}.{:06}Z {:>5} {}: {}", stamp, micros, level_name(level), target,
                 message);
}

bool enabled(Level level, std::string_view target) {
  auto& s = state();
  if (static_cast<int>(level) > s.max_level.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(s.mutex);
  return level != Level::Off && level <= s.filter.level_for(target);
}

void write(Level level, std::string_view target, std::string_view message) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::string line;
  s.formatter(level, target, message, line);
  line.push_back('\n');
  s.sink(line);
}

}  // namespace kx::log
