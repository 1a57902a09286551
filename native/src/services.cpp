#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "bridge/reply.hpp"
#include "bridge/shared_records.hpp"
#include "common_qor/storage_manager.hpp"
#include "native/services.hpp"
#include "persistent/persistent.hpp"

extern char** environ;

namespace kx::native {

// --- Sinks -------------------------------------------------------------------------

void Sinks::add(std::int64_t port) {
  std::lock_guard lock(mutex_);
  ports_.push_back(port);
}

void Sinks::send(std::span<const std::uint8_t> frame) {
  std::vector<std::int64_t> ports;
  {
    std::lock_guard lock(mutex_);
    ports = ports_;
  }
  for (auto p : ports) lib_.post(p, frame);
}

void Sinks::end_all() {
  std::vector<std::int64_t> ports;
  {
    std::lock_guard lock(mutex_);
    ports.swap(ports_);
  }
  auto frame = bridge::end_of_stream_frame();
  for (auto p : ports) lib_.post(p, frame);
}

// --- virtual displays -----------------------------------------------------------------

tl::expected<std::optional<std::uint32_t>, std::string> VirtualDisplayService::add(
    const bridge::VirtualDisplayConfig& config) {
  constexpr std::uint32_t kMaxSide = 16384;
  if (config.width == 0 || config.height == 0 || config.width > kMaxSide || config.height > kMaxSide ||
      config.refreshRate == 0 || config.refreshRate > 1000) {
    KX_WARN(kLogDisplays, "refused a virtual display of {}x{} at {} Hz", config.width, config.height,
            config.refreshRate);
    return std::optional<std::uint32_t>{};
  }
  auto added = lib_.platform().virtual_displays->add(platform::VirtualDisplaySpec{
      config.width, config.height, static_cast<float>(config.refreshRate), config.name});
  if (!added) {
    KX_WARN(kLogDisplays, "cannot add a virtual display of {}x{}: {}", config.width, config.height, added.error());
    return tl::unexpected(added.error());
  }
  KX_INFO(kLogDisplays, "added virtual display {} ({}x{})", added->id, added->width, added->height);
  return std::optional<std::uint32_t>{added->id};
}

tl::expected<void, std::string> VirtualDisplayService::remove(std::uint32_t id) {
  auto done = lib_.platform().virtual_displays->remove(id);
  if (!done) KX_WARN(kLogDisplays, "cannot remove virtual display {}: {}", id, done.error());
  return done;
}

tl::expected<void, std::string> VirtualDisplayService::remove_all() {
  auto done = lib_.platform().virtual_displays->remove_all();
  if (!done) KX_WARN(kLogDisplays, "cannot remove every virtual display: {}", done.error());
  return done;
}

std::vector<std::uint32_t> VirtualDisplayService::ids() { return lib_.platform().virtual_displays->ids(); }

bool VirtualDisplayService::pointer_can_enter(std::uint32_t id) {
  for (const auto& m : lib_.platform().monitors->list())
    if (m.id == id) return m.has_output;
  return true;
}

std::vector<bridge::RenderingWindow> rendering_windows(Library& lib) {
  std::vector<bridge::RenderingWindow> out;
  for (const auto& m : lib.platform().monitors->list()) {
    bridge::RenderingWindow w;
    w.id = m.id;
    w.name = m.name;
    w.friendlyName = m.friendly_name;
    w.x = m.x;
    w.y = m.y;
    w.width = m.width;
    w.height = m.height;
    w.scaleFactor = m.scale_factor;
    w.windowType = bridge::rendering_window_type::Display{m.rotation, m.refresh_rate, m.is_primary};
    w.properties = {false, bridge::Resolution::r1080P, bridge::Fps::f60};
    out.push_back(std::move(w));
  }
  return out;
}

// --- capture targets --------------------------------------------------------------------

std::optional<bridge::Target> CaptureTargetService::show_picker() {
  auto picked = lib_.platform().picker->pick(lib_.stopping());
  if (!picked) return std::nullopt;
  bridge::Target t{picked->id, picked->name, picked->size, picked->position, picked->is_window};
  std::lock_guard lock(mutex_);
  picked_[t.id] = t;
  return t;
}

void CaptureTargetService::dispose(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  picked_.erase(id);
}

std::size_t CaptureTargetService::held() {
  std::lock_guard lock(mutex_);
  return picked_.size();
}

// --- the virtual game pad -----------------------------------------------------------------

tl::expected<void, std::string> VigemService::connect() {
  std::lock_guard lock(mutex_);
  if (pad_) return {};
  auto& bus = *lib_.platform().gamepads;
  if (!bus.installed()) return tl::unexpected(std::string("The virtual gamepad bus is not available: /dev/uinput is not writable"));
  auto pad = bus.connect_xbox360();
  if (!pad) return tl::unexpected(pad.error());
  pad_ = std::move(*pad);
  return {};
}

tl::expected<void, std::string> VigemService::disconnect() {
  std::lock_guard lock(mutex_);
  if (!pad_) return tl::unexpected(std::string("The virtual gamepad is not connected"));
  pad_.reset();
  return {};
}

bool VigemService::connected() {
  std::lock_guard lock(mutex_);
  return pad_ != nullptr;
}

tl::expected<void, std::string> VigemService::update(const bridge::VigemXboxGamepadState& s) {
  std::lock_guard lock(mutex_);
  if (!pad_) return tl::unexpected(std::string("The virtual gamepad is not connected"));
  return pad_->update(platform::GamepadState{s.buttons, s.leftTrigger, s.rightTrigger, s.thumbLX, s.thumbLY,
                                             s.thumbRX, s.thumbRY});
}

// --- stored settings ------------------------------------------------------------------

namespace {
template <class R>
tl::expected<persistent::Persistent<R>, std::string> open_persistent(Library& lib, std::string_view name) {
  std::string path = (std::filesystem::path(lib.platform().storage_dir()) / (std::string(name) + ".json")).string();
  auto p = persistent::Persistent<R>::builder()
               .name(name)
               .format(persistent::StorageFormat::JsonPretty)
               .path(path)
               .default_value(R{})
               .revertible(true)
               .revert_to_default_on_deserialization_errors(true)
               .build();
  if (!p) return tl::unexpected(fmt::format("{}", p.error()));
  return std::move(*p);
}
constexpr std::string_view kImuConfigName = "glasses_imu_config";
constexpr std::string_view kDisplaySetupsName = "ar_space_display_setups";
}  // namespace

tl::expected<bridge::ImuConfig, std::string> ImuConfigPersistent::get() {
  std::lock_guard lock(mutex_);
  auto p = open_persistent<common_qor::ImuConfig>(lib_, kImuConfigName);
  if (!p) return tl::unexpected(p.error());
  return bridge::convert<bridge::ImuConfig>(p->get());
}

tl::expected<void, std::string> ImuConfigPersistent::save(const bridge::ImuConfig& config) {
  std::lock_guard lock(mutex_);
  auto shared = bridge::convert<common_qor::ImuConfig>(config);
  if (!shared) return tl::unexpected(shared.error());
  auto p = open_persistent<common_qor::ImuConfig>(lib_, kImuConfigName);
  if (!p) return tl::unexpected(p.error());
  auto done = p->update([&](common_qor::ImuConfig& v) { v = *shared; });
  if (!done) return tl::unexpected(fmt::format("{}", done.error()));
  return {};
}

tl::expected<void, std::string> ImuConfigPersistent::revert() {
  std::lock_guard lock(mutex_);
  auto p = open_persistent<common_qor::ImuConfig>(lib_, kImuConfigName);
  if (!p) return tl::unexpected(p.error());
  auto done = p->revert();
  if (!done) return tl::unexpected(fmt::format("{}", done.error()));
  return {};
}

tl::expected<common_qor::ZiVivazDisplaySetup, std::string> DisplaySetupManager::load() {
  std::lock_guard lock(mutex_);
  auto p = open_persistent<common_qor::ZiVivazDisplaySetup>(lib_, kDisplaySetupsName);
  if (!p) return tl::unexpected(p.error());
  return p->get();
}

tl::expected<void, std::string> DisplaySetupManager::remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto p = open_persistent<common_qor::ZiVivazDisplaySetup>(lib_, kDisplaySetupsName);
  if (!p) return tl::unexpected(p.error());
  if (!p->get().setups.contains(name)) return {};
  auto done = p->update([&](common_qor::ZiVivazDisplaySetup& v) { v.setups.erase(name); });
  if (!done) return tl::unexpected(fmt::format("{}", done.error()));
  return {};
}

// --- elevated helper runs -----------------------------------------------------------------

namespace {
bool plain_name(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}
}  // namespace

tl::expected<void, std::string> run_as_admin(const std::string& library_folder, const std::string& program,
                                             const std::optional<std::string>& arguments, const std::string& folder) {
  namespace fs = std::filesystem;
  // The program is a file name inside a folder of the installation; nothing
  // from the request can point the run elsewhere.
  if (!plain_name(program)) return tl::unexpected(fmt::format("Not a program name: {}", program));
  fs::path dir(folder);
  if (dir.is_absolute() || std::any_of(dir.begin(), dir.end(), [](const fs::path& part) { return part == ".."; }))
    return tl::unexpected(fmt::format("Not a folder of the installation: {}", folder));
  fs::path exe = fs::path(library_folder) / dir / program;
  std::error_code ec;
  fs::path real = fs::canonical(exe, ec);
  if (ec) return tl::unexpected(fmt::format("Installer not found: {}", exe.string()));
  struct stat st{};
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(real.c_str(), X_OK) != 0)
    return tl::unexpected(fmt::format("Installer is not an executable file: {}", real.string()));

  std::vector<std::string> args{"pkexec", real.string()};
  if (arguments && !arguments->empty()) args.push_back(*arguments);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "pkexec", nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return tl::unexpected(fmt::format("Cannot run pkexec: {}", std::strerror(rc)));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return tl::unexpected(fmt::format("Waiting for pkexec failed: {}", std::strerror(errno)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status))
    return tl::unexpected(fmt::format("{} ended with exit code {}", program, WEXITSTATUS(status)));
  return tl::unexpected(fmt::format("{} was ended by a signal", program));
}

}  // namespace kx::native
