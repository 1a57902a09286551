// Reading and writing of the shared records' JSON forms against nlohmann::json
// on the same texts: an Activate message carrying a rendering window, IMU
// update events, and a pretty settings file. Each writer makes a new string
// per message on both sides. Prints messages per second of each side and the
// ratio (on a busy machine run with --benchmark_repetitions=5 to compare
// medians).

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "common_qor/json/json.hpp"

namespace bench {

// --- stand-in records -----------------------------------------------------------

enum class WindowKind { Monitor, VirtualDisplay, Window };
KX_ENUM(WindowKind, Monitor, VirtualDisplay, Window)
NLOHMANN_JSON_SERIALIZE_ENUM(WindowKind, {{WindowKind::Monitor, "Monitor"},
                                          {WindowKind::VirtualDisplay, "VirtualDisplay"},
                                          {WindowKind::Window, "Window"}})

struct RenderingWindow {
  std::uint64_t id = 0;
  std::string name;
  std::array<std::int32_t, 2> position{};
  std::array<std::uint32_t, 2> size{};
  std::uint32_t flags = 0;
  WindowKind kind = WindowKind::Monitor;
  bool is_primary = false;
  float scale_factor = 1;
  float refresh_rate = 60;
  std::optional<std::string> text;
};
KX_RECORD(RenderingWindow, KX_FIELD(id), KX_FIELD(name), KX_FIELD(position), KX_FIELD(size), KX_FIELD(flags),
          KX_FIELD(kind), KX_FIELD(is_primary), KX_FIELD(scale_factor), KX_FIELD(refresh_rate), KX_FIELD(text))

namespace server_message {
struct Ping {};
KX_VARIANT_UNIT(Ping)
struct Activate {
  RenderingWindow window;
};
KX_VARIANT_NEWTYPE(Activate, window)
using ServerMessage = std::variant<Ping, Activate>;
KX_VARIANT_ENUM(ServerMessage)
}  // namespace server_message
using server_message::ServerMessage;

namespace fusion_event {
struct UpdateImu {
  std::array<float, 4> quaternion{};
  std::optional<std::array<float, 3>> position;
};
KX_VARIANT_STRUCT(UpdateImu, KX_FIELD(quaternion), KX_FIELD(position))
struct GlassDisconnected {};
KX_VARIANT_UNIT(GlassDisconnected)
using FusionEvent = std::variant<UpdateImu, GlassDisconnected>;
KX_VARIANT_ENUM(FusionEvent)
}  // namespace fusion_event
using fusion_event::FusionEvent;

struct Transform {
  std::array<float, 3> translation{};
  std::array<float, 4> rotation{0, 0, 0, 1};
  std::array<float, 3> scale{1, 1, 1};
};
KX_RECORD(Transform, KX_FIELD_DEFAULT(translation), KX_FIELD_DEFAULT(rotation), KX_FIELD_DEFAULT(scale))

struct HandTracking {
  bool enabled = false;
  float pinch_threshold = 0.3f;
  float scroll_speed = 1.5f;
  std::uint32_t smoothing_frames = 4;
  bool show_landmarks = false;
};
KX_RECORD(HandTracking, KX_FIELD(enabled), KX_FIELD(pinch_threshold), KX_FIELD(scroll_speed),
          KX_FIELD(smoothing_frames), KX_FIELD(show_landmarks))

struct Settings {
  std::string version;
  bool use_vulkan = false;
  std::string gpu_preference;
  float camera_fov_angle = 0;
  float sensitivity = 0;
  float yaw_sensitivity = 0;
  float pitch_sensitivity = 0;
  float roll_sensitivity = 0;
  bool pause_3dof = false;
  bool show_debug_grid = false;
  std::optional<std::string> passthrough_camera;
  std::uint32_t monitor_index = 0;
  double curvature = 0;
  double screen_distance = 0;
  Transform scene_transform;
  HandTracking hand_tracking;
  std::vector<RenderingWindow> windows;
  std::unordered_map<std::string, std::string> key_bindings;
  std::vector<Transform> placements;
  std::string environment;
};
KX_RECORD(Settings, KX_FIELD(version), KX_FIELD(use_vulkan), KX_FIELD(gpu_preference), KX_FIELD(camera_fov_angle),
          KX_FIELD(sensitivity), KX_FIELD(yaw_sensitivity), KX_FIELD(pitch_sensitivity), KX_FIELD(roll_sensitivity),
          KX_FIELD(pause_3dof), KX_FIELD(show_debug_grid), KX_FIELD(passthrough_camera), KX_FIELD(monitor_index),
          KX_FIELD(curvature), KX_FIELD(screen_distance), KX_FIELD(scene_transform), KX_FIELD(hand_tracking),
          KX_FIELD(windows), KX_FIELD(key_bindings), KX_FIELD(placements), KX_FIELD(environment))

// --- the same forms through nlohmann::json ----------------------------------------

template <class T>
void opt_to(nlohmann::json& j, const char* key, const std::optional<T>& v) {
  if (v)
    j[key] = *v;
  else
    j[key] = nullptr;
}
template <class T>
void opt_from(const nlohmann::json& j, const char* key, std::optional<T>& v) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null())
    v.reset();
  else
    v = it->get<T>();
}

void to_json(nlohmann::json& j, const RenderingWindow& w) {
  j = nlohmann::json{{"id", w.id},     {"name", w.name},   {"position", w.position},         {"size", w.size},
                     {"flags", w.flags}, {"kind", w.kind}, {"is_primary", w.is_primary}, {"scale_factor", w.scale_factor},
                     {"refresh_rate", w.refresh_rate}};
  opt_to(j, "text", w.text);
}
void from_json(const nlohmann::json& j, RenderingWindow& w) {
  j.at("id").get_to(w.id);
  j.at("name").get_to(w.name);
  j.at("position").get_to(w.position);
  j.at("size").get_to(w.size);
  j.at("flags").get_to(w.flags);
  j.at("kind").get_to(w.kind);
  j.at("is_primary").get_to(w.is_primary);
  j.at("scale_factor").get_to(w.scale_factor);
  j.at("refresh_rate").get_to(w.refresh_rate);
  opt_from(j, "text", w.text);
}
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Transform, translation, rotation, scale)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(HandTracking, enabled, pinch_threshold, scroll_speed, smoothing_frames,
                                   show_landmarks)
void to_json(nlohmann::json& j, const Settings& s) {
  j = nlohmann::json{{"version", s.version},
                     {"use_vulkan", s.use_vulkan},
                     {"gpu_preference", s.gpu_preference},
                     {"camera_fov_angle", s.camera_fov_angle},
                     {"sensitivity", s.sensitivity},
                     {"yaw_sensitivity", s.yaw_sensitivity},
                     {"pitch_sensitivity", s.pitch_sensitivity},
                     {"roll_sensitivity", s.roll_sensitivity},
                     {"pause_3dof", s.pause_3dof},
                     {"show_debug_grid", s.show_debug_grid}};
  opt_to(j, "passthrough_camera", s.passthrough_camera);
  j["monitor_index"] = s.monitor_index;
  j["curvature"] = s.curvature;
  j["screen_distance"] = s.screen_distance;
  j["scene_transform"] = s.scene_transform;
  j["hand_tracking"] = s.hand_tracking;
  j["windows"] = s.windows;
  j["key_bindings"] = s.key_bindings;
  j["placements"] = s.placements;
  j["environment"] = s.environment;
}
void from_json(const nlohmann::json& j, Settings& s) {
  j.at("version").get_to(s.version);
  j.at("use_vulkan").get_to(s.use_vulkan);
  j.at("gpu_preference").get_to(s.gpu_preference);
  j.at("camera_fov_angle").get_to(s.camera_fov_angle);
  j.at("sensitivity").get_to(s.sensitivity);
  j.at("yaw_sensitivity").get_to(s.yaw_sensitivity);
  j.at("pitch_sensitivity").get_to(s.pitch_sensitivity);
  j.at("roll_sensitivity").get_to(s.roll_sensitivity);
  j.at("pause_3dof").get_to(s.pause_3dof);
  j.at("show_debug_grid").get_to(s.show_debug_grid);
  opt_from(j, "passthrough_camera", s.passthrough_camera);
  j.at("monitor_index").get_to(s.monitor_index);
  j.at("curvature").get_to(s.curvature);
  j.at("screen_distance").get_to(s.screen_distance);
  j.at("scene_transform").get_to(s.scene_transform);
  j.at("hand_tracking").get_to(s.hand_tracking);
  j.at("windows").get_to(s.windows);
  j.at("key_bindings").get_to(s.key_bindings);
  j.at("placements").get_to(s.placements);
  j.at("environment").get_to(s.environment);
}

nlohmann::json to_nlohmann(const ServerMessage& m) {
  if (std::holds_alternative<server_message::Ping>(m)) return "Ping";
  return nlohmann::json{{"Activate", std::get<server_message::Activate>(m).window}};
}
ServerMessage from_nlohmann_message(const nlohmann::json& j) {
  if (j.is_string()) {
    if (j.get_ref<const std::string&>() == "Ping") return server_message::Ping{};
    throw std::runtime_error("unknown variant");
  }
  if (j.size() != 1) throw std::runtime_error("expected one member");
  return server_message::Activate{j.at("Activate").get<RenderingWindow>()};
}
nlohmann::json to_nlohmann(const FusionEvent& e) {
  if (std::holds_alternative<fusion_event::GlassDisconnected>(e)) return "GlassDisconnected";
  const auto& u = std::get<fusion_event::UpdateImu>(e);
  nlohmann::json body{{"quaternion", u.quaternion}};
  opt_to(body, "position", u.position);
  return nlohmann::json{{"UpdateImu", std::move(body)}};
}
FusionEvent from_nlohmann_event(const nlohmann::json& j) {
  if (j.is_string()) return fusion_event::GlassDisconnected{};
  if (j.size() != 1) throw std::runtime_error("expected one member");
  const auto& body = j.at("UpdateImu");
  fusion_event::UpdateImu u;
  body.at("quaternion").get_to(u.quaternion);
  opt_from(body, "position", u.position);
  return u;
}

// --- inputs ------------------------------------------------------------------------

RenderingWindow sample_window(int i) {
  RenderingWindow w;
  w.id = 0x100000000ull + static_cast<std::uint64_t>(i);
  w.name = "\\\\.\\DISPLAY" + std::to_string(i + 1) + " \"Dell U2720Q\"";
  w.position = {1920 * i, -120};
  w.size = {3840, 2160};
  w.flags = 0x12u + static_cast<std::uint32_t>(i);
  w.kind = i % 2 ? WindowKind::VirtualDisplay : WindowKind::Monitor;
  w.is_primary = i == 0;
  w.scale_factor = 1.5f;
  w.refresh_rate = 59.94f;
  if (i % 2) w.text = "Virtual display " + std::to_string(i);
  return w;
}

FusionEvent sample_imu(int i) {
  fusion_event::UpdateImu u;
  float t = static_cast<float>(i) * 0.001f;
  u.quaternion = {0.0123f + t, -0.7071068f, 0.0003f * t, 0.70710677f};
  if (i % 2) u.position = {0.0125f * t, 1.62f, -0.333f};
  return u;
}

Settings sample_settings() {
  Settings s;
  s.version = "2.4.1";
  s.use_vulkan = true;
  s.gpu_preference = "HighPerformance";
  s.camera_fov_angle = 46.5f;
  s.sensitivity = 1;
  s.yaw_sensitivity = 0.85f;
  s.pitch_sensitivity = 0.9f;
  s.roll_sensitivity = 0;
  s.passthrough_camera = "Integrated Camera";
  s.monitor_index = 1;
  s.curvature = 0.35;
  s.screen_distance = 2.25;
  s.scene_transform.translation = {0, 1.6f, -2};
  s.hand_tracking = {true, 0.25f, 2.0f, 5, false};
  for (int i = 0; i < 4; ++i) s.windows.push_back(sample_window(i));
  const char* actions[] = {"Recenter", "ToggleZoom", "NextLayout", "ToggleDisplays", "Calibrate", "TogglePassthrough"};
  const char* keys[] = {"KeyR", "KeyZ", "KeyL", "KeyD", "KeyC", "KeyP"};
  for (int i = 0; i < 6; ++i) s.key_bindings[actions[i]] = keys[i];
  for (int i = 0; i < 4; ++i) {
    Transform t;
    t.translation = {static_cast<float>(i) - 1.5f, 1.5f, -2.5f};
    t.rotation = {0, 0.0871557f * static_cast<float>(i), 0, 0.9961947f};
    s.placements.push_back(t);
  }
  s.environment = "space_station";
  return s;
}

struct Inputs {
  std::vector<ServerMessage> activates;
  std::vector<FusionEvent> imus;
  Settings settings;
  std::vector<std::string> activate_texts;
  std::vector<std::string> imu_texts;
  std::string settings_text;
  Inputs() {
    for (int i = 0; i < 16; ++i) {
      activates.push_back(server_message::Activate{sample_window(i)});
      activate_texts.push_back(kx::json::to_string(activates.back()));
    }
    for (int i = 0; i < 64; ++i) {
      imus.push_back(sample_imu(i));
      imu_texts.push_back(kx::json::to_string(imus.back()));
    }
    settings = sample_settings();
    settings_text = kx::json::to_string_pretty(settings);
  }
};
const Inputs& inputs() {
  static const Inputs in;
  return in;
}

// --- benchmarks ---------------------------------------------------------------------

void BM_write_activate_kx(benchmark::State& st) {
  const auto& in = inputs();
  std::size_t i = 0;
  for (auto _ : st) {
    // A new string each time, as nlohmann's dump() returns.
    std::string out = kx::json::to_string(in.activates[i++ % in.activates.size()]);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations());
}
void BM_write_activate_nlohmann(benchmark::State& st) {
  const auto& in = inputs();
  std::size_t i = 0;
  for (auto _ : st) {
    std::string out = to_nlohmann(in.activates[i++ % in.activates.size()]).dump();
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations());
}
void BM_read_activate_kx(benchmark::State& st) {
  const auto& in = inputs();
  std::size_t i = 0;
  for (auto _ : st) {
    auto m = kx::json::from_str<ServerMessage>(in.activate_texts[i++ % in.activate_texts.size()]);
    if (!m) st.SkipWithError("read failed");
    benchmark::DoNotOptimize(m);
  }
  st.SetItemsProcessed(st.iterations());
}
void BM_read_activate_nlohmann(benchmark::State& st) {
  const auto& in = inputs();
  std::size_t i = 0;
  for (auto _ : st) {
    auto m = from_nlohmann_message(nlohmann::json::parse(in.activate_texts[i++ % in.activate_texts.size()]));
    benchmark::DoNotOptimize(m);
  }
  st.SetItemsProcessed(st.iterations());
}

void BM_write_imu_kx(benchmark::State& st) {
  const auto& in = inputs();
  std::size_t i = 0;
  for (auto _ : st) {
    // A new string each time, as nlohmann's dump() returns.
    std::string out = kx::json::to_string(in.imus[i++ % in.imus.size()]);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations());
}
void BM_write_imu_nlohmann(benchmark::State& st) {
  const auto& in = inputs();
  std::size_t i = 0;
  for (auto _ : st) {
    std::string out = to_nlohmann(in.imus[i++ % in.imus.size()]).dump();
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations());
}
void BM_read_imu_kx(benchmark::State& st) {
  const auto& in = inputs();
  std::size_t i = 0;
  for (auto _ : st) {
    auto e = kx::json::from_str<FusionEvent>(in.imu_texts[i++ % in.imu_texts.size()]);
    if (!e) st.SkipWithError("read failed");
    benchmark::DoNotOptimize(e);
  }
  st.SetItemsProcessed(st.iterations());
}
void BM_read_imu_nlohmann(benchmark::State& st) {
  const auto& in = inputs();
  std::size_t i = 0;
  for (auto _ : st) {
    auto e = from_nlohmann_event(nlohmann::json::parse(in.imu_texts[i++ % in.imu_texts.size()]));
    benchmark::DoNotOptimize(e);
  }
  st.SetItemsProcessed(st.iterations());
}

void BM_write_settings_kx(benchmark::State& st) {
  const auto& in = inputs();
  for (auto _ : st) {
    std::string out = kx::json::to_string_pretty(in.settings);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations());
}
void BM_write_settings_nlohmann(benchmark::State& st) {
  const auto& in = inputs();
  for (auto _ : st) {
    nlohmann::json j = in.settings;
    std::string out = j.dump(2);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations());
}
void BM_read_settings_kx(benchmark::State& st) {
  const auto& in = inputs();
  for (auto _ : st) {
    auto s = kx::json::from_str<Settings>(in.settings_text);
    if (!s) st.SkipWithError("read failed");
    benchmark::DoNotOptimize(s);
  }
  st.SetItemsProcessed(st.iterations());
}
void BM_read_settings_nlohmann(benchmark::State& st) {
  const auto& in = inputs();
  for (auto _ : st) {
    auto s = nlohmann::json::parse(in.settings_text).get<Settings>();
    benchmark::DoNotOptimize(s);
  }
  st.SetItemsProcessed(st.iterations());
}

BENCHMARK(BM_write_activate_kx);
BENCHMARK(BM_write_activate_nlohmann);
BENCHMARK(BM_read_activate_kx);
BENCHMARK(BM_read_activate_nlohmann);
BENCHMARK(BM_write_imu_kx);
BENCHMARK(BM_write_imu_nlohmann);
BENCHMARK(BM_read_imu_kx);
BENCHMARK(BM_read_imu_nlohmann);
BENCHMARK(BM_write_settings_kx);
BENCHMARK(BM_write_settings_nlohmann);
BENCHMARK(BM_read_settings_kx);
BENCHMARK(BM_read_settings_nlohmann);

// Keeps items per second of every benchmark so that main can print the
// ratios; with --benchmark_repetitions the median of the repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates[r.run_name.function_name] = it->second.value;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-18s %16s %16s %8s\n", "case", "kx msg/s", "nlohmann msg/s", "ratio");
  for (const char* c : {"write_activate", "read_activate", "write_imu", "read_imu", "write_settings", "read_settings"}) {
    auto ours = reporter.rates.find(std::string("BM_") + c + "_kx");
    auto theirs = reporter.rates.find(std::string("BM_") + c + "_nlohmann");
    if (ours == reporter.rates.end() || theirs == reporter.rates.end()) continue;
    std::printf("%-18s %16.0f %16.0f %7.1fx\n", c, ours->second, theirs->second, ours->second / theirs->second);
  }
  benchmark::Shutdown();
  return 0;
}
