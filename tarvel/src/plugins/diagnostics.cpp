#include "plugins/diagnostics.hpp"

#include <cmath>
#include <numeric>

namespace tarvel::plugins {

using kx::engine::App;
using kx::engine::Local;
using kx::engine::Res;
using kx::engine::ResMut;
using kx::engine::Schedule;
using kx::engine::Time;

Diagnostic::Diagnostic(std::string path, std::string suffix, std::size_t max_history, double smoothing_factor)
    : path_(std::move(path)),
      suffix_(std::move(suffix)),
      max_history_(max_history == 0 ? 1 : max_history),
      smoothing_factor_(smoothing_factor) {}

void Diagnostic::add_measurement(double value) {
  if (!std::isfinite(value)) return;
  if (history_.size() == max_history_) history_.pop_front();
  history_.push_back(value);
  ema_ = ema_ ? *ema_ + smoothing_factor_ * (value - *ema_) : value;
}

std::optional<double> Diagnostic::value() const {
  if (history_.empty()) return std::nullopt;
  return history_.back();
}

std::optional<double> Diagnostic::average() const {
  if (history_.empty()) return std::nullopt;
  return std::accumulate(history_.begin(), history_.end(), 0.0) / static_cast<double>(history_.size());
}

std::optional<double> Diagnostic::smoothed() const { return ema_; }

void DiagnosticsStore::add(Diagnostic diagnostic) {
  if (Diagnostic* old = get_mut(diagnostic.path())) {
    *old = std::move(diagnostic);
    return;
  }
  diagnostics_.push_back(std::move(diagnostic));
}

const Diagnostic* DiagnosticsStore::get(std::string_view path) const {
  for (const auto& d : diagnostics_) {
    if (d.path() == path) return &d;
  }
  return nullptr;
}

Diagnostic* DiagnosticsStore::get_mut(std::string_view path) {
  for (auto& d : diagnostics_) {
    if (d.path() == path) return &d;
  }
  return nullptr;
}

void DiagnosticsStore::add_measurement(std::string_view path, double value) {
  if (Diagnostic* d = get_mut(path)) d->add_measurement(value);
}

void frame_time_diagnostics_system(Res<Time> time, ResMut<DiagnosticsStore> store, Local<std::uint64_t> frames) {
  *frames += 1;
  store->add_measurement(kFrameCount, static_cast<double>(*frames));
  const double seconds = time->delta_secs_f64();
  if (seconds <= 0.0) return;
  store->add_measurement(kFrameTime, seconds * 1000.0);
  store->add_measurement(kFps, 1.0 / seconds);
}

void entity_count_diagnostics_system(kx::engine::World& world) {
  world.init_resource<DiagnosticsStore>().add_measurement(kEntityCount, static_cast<double>(world.entity_count()));
}

void system_information_diagnostics_system(Res<Time> time, Res<SystemInfoReader> reader, ResMut<SystemInfoState> state,
                                           ResMut<DiagnosticsStore> store) {
  const bool due = !state->sampled_once || state->timer.tick(time->delta()).just_finished();
  if (!due) return;
  state->sampled_once = true;
  if (!reader->read) return;
  const auto snapshot = reader->read();
  if (!snapshot) return;
  const SystemUsage usage = state->meter.sample(*snapshot);
  if (usage.system_cpu_percent) store->add_measurement(kSystemCpuUsage, *usage.system_cpu_percent);
  if (usage.system_mem_percent) store->add_measurement(kSystemMemUsage, *usage.system_mem_percent);
  if (usage.process_cpu_percent) store->add_measurement(kProcessCpuUsage, *usage.process_cpu_percent);
  if (usage.process_mem_mib) store->add_measurement(kProcessMemUsage, *usage.process_mem_mib);
}

void FrameTimeDiagnostics::build(App& app) const {
  auto& store = app.world().init_resource<DiagnosticsStore>();
  store.add(Diagnostic(std::string(kFps), "", kFrameTimeHistory, kFrameTimeSmoothing));
  store.add(Diagnostic(std::string(kFrameTime), "ms", kFrameTimeHistory, kFrameTimeSmoothing));
  store.add(Diagnostic(std::string(kFrameCount), "", kFrameTimeHistory, kFrameTimeSmoothing));
  app.add_systems(Schedule::PostUpdate, frame_time_diagnostics_system);
}

void EntityCountDiagnostics::build(App& app) const {
  app.world().init_resource<DiagnosticsStore>().add(
      Diagnostic(std::string(kEntityCount), "", kEntityCountHistory, kEntityCountSmoothing));
  app.add_systems(Schedule::PostUpdate, entity_count_diagnostics_system);
}

void SystemInformationDiagnostics::build(App& app) const {
  auto& store = app.world().init_resource<DiagnosticsStore>();
  for (auto [path, suffix] : {std::pair{kSystemCpuUsage, "%"}, std::pair{kSystemMemUsage, "%"},
                              std::pair{kProcessCpuUsage, "%"}, std::pair{kProcessMemUsage, "MiB"}}) {
    store.add(Diagnostic(std::string(path), suffix, kSystemInfoHistory, kSystemInfoSmoothing));
  }
  app.init_resource<SystemInfoReader>();
  app.init_resource<SystemInfoState>();
  app.add_systems(Schedule::PostUpdate, system_information_diagnostics_system);
}

}  // namespace tarvel::plugins
