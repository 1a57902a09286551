#include "ar_server/logger.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/fatal.hpp"
#include "base/text.hpp"

namespace tarvel::ar_server {
namespace {

using kx::log::Level;

std::optional<Level> parse_level(std::string_view word) {
  const std::string w = kx::to_lower(word);
  if (w == "off") return Level::Off;
  if (w == "error") return Level::Error;
  if (w == "warn") return Level::Warn;
  if (w == "info") return Level::Info;
  if (w == "debug") return Level::Debug;
  if (w == "trace") return Level::Trace;
  return std::nullopt;
}

std::string_view colour_of(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[36m";
    case Level::Off: break;
  }
  return "";
}

}  // namespace

Level LogSpec::level_for(std::string_view target) const {
  const std::pair<std::string, Level>* best = nullptr;
  for (const auto& m : modules)
    if (target.starts_with(m.first) && (!best || m.first.size() >= best->first.size())) best = &m;
  if (best) return best->second;
  if (default_level) return *default_level;
  // Only module items given: everything else is off.
  return modules.empty() ? Level::Error : Level::Off;
}

Level LogSpec::max_level() const {
  Level m = default_level.value_or(modules.empty() ? Level::Error : Level::Off);
  for (const auto& item : modules)
    if (item.second > m) m = item.second;
  return m;
}

tl::expected<LogSpec, std::string> parse_log_spec(std::string_view spec) {
  LogSpec out;
  std::vector<std::string> errors;
  std::string_view items = spec;
  if (auto slash = spec.find('/'); slash != std::string_view::npos) {
    items = spec.substr(0, slash);
    std::string_view pattern = spec.substr(slash + 1);
    if (pattern.find('/') != std::string_view::npos) {
      errors.push_back(fmt::format("invalid logging spec '{}' (too many '/'s)", spec));
    } else {
      try {
        std::regex check{std::string(pattern)};
        out.pattern = std::string(pattern);
      } catch (const std::regex_error& e) {
        errors.push_back(fmt::format("invalid regex filter '{}': {}", pattern, e.what()));
      }
    }
  }
  for (std::string_view item : kx::split(items, ',')) {
    item = kx::trim(item);
    if (item.empty()) continue;
    auto parts = kx::split(item, '=');
    if (parts.size() == 1) {
      if (auto level = parse_level(item))
        out.default_level = *level;
      else
        out.modules.emplace_back(std::string(item), Level::Trace);
    } else if (parts.size() == 2) {
      auto level = parse_level(kx::trim(parts[1]));
      if (!level) {
        errors.push_back(fmt::format("invalid logging spec '{}'", parts[1]));
        continue;
      }
      auto module = kx::trim(parts[0]);
      if (module.empty())
        out.default_level = *level;
      else
        out.modules.emplace_back(std::string(module), *level);
    } else {
      errors.push_back(fmt::format("invalid logging spec '{}', ignoring it (too many '='s)", item));
    }
  }
  if (!errors.empty()) {
    std::string joined;
    for (const auto& e : errors) joined += (joined.empty() ? "" : "; ") + e;
    return tl::unexpected(joined);
  }
  return out;
}

std::string format_log_line(Level level, std::string_view target, std::string_view message, bool colour) {
  std::string_view name = kx::log::level_name(level);
  std::string_view module = target.empty() ? std::string_view("<unnamed>") : target;
  if (!colour) return fmt::format("{} [{}] {}", name, module, message);
  return fmt::format("{}{}\x1b[0m [{}] {}", colour_of(level), name, module, message);
}

void init_logger(std::string_view default_spec) {
  const char* env = std::getenv("KELMOXR_LOG");
  std::string_view text = env ? std::string_view(env) : default_spec;
  auto spec = parse_log_spec(text);
  if (!spec) kx::fatal(fmt::format("failed to initialise the logger: {}", spec.error()));
  auto shared = std::make_shared<LogSpec>(std::move(*spec));
  std::shared_ptr<std::regex> pattern;
  if (shared->pattern) pattern = std::make_shared<std::regex>(*shared->pattern);
  const bool colour = isatty(STDOUT_FILENO) == 1;

  // The base filter lets through up to the most verbose level named; the
  // formatter applies the filter exactly and leaves filtered records
  // empty, which the sink drops.
  kx::log::set_filter(kx::log::Filter::parse(kx::log::level_name(shared->max_level()), kx::log::Level::Off));
  kx::log::set_formatter([shared, pattern, colour](Level level, std::string_view target, std::string_view message,
                                                   std::string& out) {
    if (level > shared->level_for(target)) return;
    if (pattern && !std::regex_search(message.begin(), message.end(), *pattern)) return;
    out = format_log_line(level, target, message, colour);
  });
  kx::log::set_sink([](std::string_view line) {
    if (line.size() <= 1) return;  // a filtered record
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  });
}

}  // namespace tarvel::ar_server
