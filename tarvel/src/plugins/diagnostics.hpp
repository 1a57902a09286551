#pragma once
// The diagnostics store: named measurements with a bounded history, an
// average over it and an exponentially smoothed value, and the three sources
// that fill it (frame time, entity count, system information).

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "plugins/system_info.hpp"

namespace tarvel::plugins {

/// One measured quantity.
class Diagnostic {
 public:
  /// `smoothing_factor` is the weight of each new sample in the smoothed
  /// value (2 / (n + 1) smooths like an n-sample average).
  Diagnostic(std::string path, std::string suffix, std::size_t max_history, double smoothing_factor);

  const std::string& path() const { return path_; }
  /// Unit written right after the value ("ms", "%").
  const std::string& suffix() const { return suffix_; }
  std::size_t max_history() const { return max_history_; }
  double smoothing_factor() const { return smoothing_factor_; }

  /// Adds a sample; a sample that is not finite is dropped. The oldest sample
  /// leaves the history when it is full.
  void add_measurement(double value);

  /// The latest sample.
  std::optional<double> value() const;
  /// The mean of the kept history.
  std::optional<double> average() const;
  /// The smoothed value: the first sample, then each new sample pulls it by
  /// the smoothing factor.
  std::optional<double> smoothed() const;
  std::size_t history_len() const { return history_.size(); }

 private:
  std::string path_;
  std::string suffix_;
  std::size_t max_history_;
  double smoothing_factor_;
  std::deque<double> history_;
  std::optional<double> ema_;
};

/// Every diagnostic, by path, in the order they were added (a resource).
class DiagnosticsStore {
 public:
  /// Adds a diagnostic; one with the same path is replaced.
  void add(Diagnostic diagnostic);
  const Diagnostic* get(std::string_view path) const;
  Diagnostic* get_mut(std::string_view path);
  /// Adds a sample to the diagnostic at `path`; ignored when there is none.
  void add_measurement(std::string_view path, double value);
  const std::vector<Diagnostic>& all() const { return diagnostics_; }

 private:
  std::vector<Diagnostic> diagnostics_;
};

// Paths and units of the standard diagnostics.
inline constexpr std::string_view kFps = "fps";
inline constexpr std::string_view kFrameTime = "frame_time";
inline constexpr std::string_view kFrameCount = "frame_count";
inline constexpr std::string_view kEntityCount = "entity_count";
inline constexpr std::string_view kSystemCpuUsage = "system/cpu_usage";
inline constexpr std::string_view kSystemMemUsage = "system/mem_usage";
inline constexpr std::string_view kProcessCpuUsage = "process/cpu_usage";
inline constexpr std::string_view kProcessMemUsage = "process/mem_usage";

inline constexpr std::size_t kFrameTimeHistory = 120;
inline constexpr double kFrameTimeSmoothing = 2.0 / 121.0;
inline constexpr std::size_t kEntityCountHistory = 120;
inline constexpr double kEntityCountSmoothing = 2.0 / 21.0;
/// The system-information source samples once a second and keeps a minute.
inline constexpr std::size_t kSystemInfoHistory = 60;
inline constexpr double kSystemInfoSmoothing = 2.0 / 11.0;
inline constexpr std::chrono::seconds kSystemInfoPeriod{1};

/// fps, frame_time (ms) and frame_count from the frame time, every frame.
void frame_time_diagnostics_system(kx::engine::Res<kx::engine::Time> time, kx::engine::ResMut<DiagnosticsStore> store,
                                   kx::engine::Local<std::uint64_t> frames);
/// entity_count, every frame.
void entity_count_diagnostics_system(kx::engine::World& world);

/// Where the system-information source reads its figures (a resource);
/// `read_proc_snapshot` unless a test puts in its own.
struct SystemInfoReader {
  std::function<std::optional<ProcSnapshot>()> read = read_proc_snapshot;
};

/// The system-information source's state between samples (a resource).
struct SystemInfoState {
  SystemUsageMeter meter;
  kx::engine::Timer timer{kSystemInfoPeriod, kx::engine::TimerMode::Repeating};
  bool sampled_once = false;
};

/// Samples CPU and memory use of the system and of this process: at the
/// first frame, then once per period.
void system_information_diagnostics_system(kx::engine::Res<kx::engine::Time> time,
                                           kx::engine::Res<SystemInfoReader> reader,
                                           kx::engine::ResMut<SystemInfoState> state,
                                           kx::engine::ResMut<DiagnosticsStore> store);

/// The three sources, each with its diagnostics added to the store and its
/// system in `PostUpdate`.
struct FrameTimeDiagnostics {
  void build(kx::engine::App& app) const;
};
struct EntityCountDiagnostics {
  void build(kx::engine::App& app) const;
};
struct SystemInformationDiagnostics {
  void build(kx::engine::App& app) const;
};

}  // namespace tarvel::plugins
