// The native services library loaded through the bridge, with a manual
// executor standing in for the control application's event loop.

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "bridge/native_lib.hpp"
#include "native_calls.hpp"
#include "common_qor/display_setup.hpp"
#include "common_qor/json/json.hpp"
#include "platform_socket/unix_socket.hpp"

namespace kx::bridge {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace native_test;

fs::path& temp_root() {
  static fs::path p;
  return p;
}

/// Whether the library still holds the `VirtualDisplay` at `address`: with
/// a count of its own for the call (a no-op for an address it does not
/// hold), a call on the object succeeds only while the object lives. The
/// counts stay as they were either way.
bool library_holds_display(std::uint64_t address) {
  void* lib = dlopen(KX_NATIVE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  auto retain = reinterpret_cast<void (*)(std::uint64_t)>(dlsym(lib, "kelmoxr_native_VirtualDisplay_retain"));
  if (lib) dlclose(lib);
  if (!retain) return false;
  retain(address);
  return wait(NativeLib::instance().api()->call<bool>(call::kCheckDriverInstalled, address)).has_value();
}

/// The names of the functions and data that a shared library exports.
std::set<std::string> exported_symbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::set<std::string> out;
  if (bytes.size() < sizeof(Elf64_Ehdr)) return out;
  auto at = [&](std::size_t offset, std::size_t size) -> const char* {
    return offset + size <= bytes.size() ? bytes.data() + offset : nullptr;
  };
  Elf64_Ehdr eh;
  std::memcpy(&eh, bytes.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return out;
  auto section = [&](std::size_t i) {
    Elf64_Shdr sh{};
    if (const char* p = at(eh.e_shoff + i * eh.e_shentsize, sizeof sh)) std::memcpy(&sh, p, sizeof sh);
    return sh;
  };
  for (std::size_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr dynsym = section(i);
    if (dynsym.sh_type != SHT_DYNSYM || dynsym.sh_entsize != sizeof(Elf64_Sym)) continue;
    Elf64_Shdr strtab = section(dynsym.sh_link);
    for (std::size_t k = 1; k < dynsym.sh_size / sizeof(Elf64_Sym); ++k) {
      Elf64_Sym sym;
      const char* p = at(dynsym.sh_offset + k * sizeof sym, sizeof sym);
      if (!p) break;
      std::memcpy(&sym, p, sizeof sym);
      int type = ELF64_ST_TYPE(sym.st_info), bind = ELF64_ST_BIND(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE)) continue;
      if (type != STT_FUNC && type != STT_OBJECT && type != STT_GNU_IFUNC && type != STT_TLS) continue;
      if (sym.st_name >= strtab.sh_size) continue;
      const char* name = at(strtab.sh_offset + sym.st_name, 1);
      if (name) out.insert(std::string(name, strnlen(name, strtab.sh_size - sym.st_name)));
    }
  }
  return out;
}

class NativeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/kx_native_XXXXXX";
    temp_root() = mkdtemp(tmpl);
    fs::create_directories(temp_root() / "run");
    fs::permissions(temp_root() / "run", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (temp_root() / "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (temp_root() / "config").c_str(), 1);
    unsetenv("DISPLAY");
    auto init = NativeLib::instance().init_from_path(KX_NATIVE_LIBRARY, executor());
    auto r = wait(init);
    ASSERT_TRUE(r.has_value()) << to_string(r.error());
  }
  void TearDown() override { fs::remove_all(temp_root()); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new NativeEnvironment);

TEST(NativeLoading, SecondInitIsAStateError) {
  auto again = wait(NativeLib::instance().init_from_path(KX_NATIVE_LIBRARY, executor()));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, BridgeErrorKind::State);
  EXPECT_NE(NativeLib::instance().api(), nullptr);
}

TEST(NativeLoading, FingerprintMismatchStopsBeforeInitApp) {
  NativeLib other;
  auto r = wait(other.init_from_path(KX_FAKE_NATIVE_LIBRARY, executor()));
  ASSERT_FALSE(r);
  EXPECT_NE(to_string(r.error()).find("out of sync"), std::string::npos) << to_string(r.error());
  EXPECT_EQ(other.api(), nullptr);
  void* fake = dlopen(KX_FAKE_NATIVE_LIBRARY, RTLD_NOW);
  ASSERT_NE(fake, nullptr);
  auto calls = reinterpret_cast<int (*)()>(dlsym(fake, "fake_native_calls"));
  EXPECT_EQ(calls(), 0);
  dlclose(fake);
}

TEST(NativeLoading, MissingEntryPointsAndRelativePathsFail) {
  NativeLib a, b;
  auto missing = wait(a.init_from_path("/lib/x86_64-linux-gnu/libc.so.6", executor()));
  ASSERT_FALSE(missing);
  EXPECT_NE(to_string(missing.error()).find("no entry point"), std::string::npos);
  auto relative = wait(b.init_from_path("libkelmoxr_native.so", executor()));
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().kind, BridgeErrorKind::State);
}

TEST(NativeLoading, ShippedLibraryExportsOnlyTheBridgeEntryPoints) {
  std::set<std::string> expected{KX_NATIVE_CONTENT_HASH, KX_NATIVE_SET_POSTER,    KX_NATIVE_ALLOC,
                                 KX_NATIVE_RESIZE,       KX_NATIVE_CALL_ASYNC,    KX_NATIVE_CALL_SYNC,
                                 KX_NATIVE_FREE_REPLY};
  for (const char* type : {"SocketService", "GlassesService", "VirtualDisplay", "CaptureTargetService", "VigemService",
                           "ImuConfigPersistent", "ZiVivazDisplaySetupManager", "ArDisplaySetupState"}) {
    expected.insert(std::string(KX_NATIVE_COUNT_PREFIX) + type + "_retain");
    expected.insert(std::string(KX_NATIVE_COUNT_PREFIX) + type + "_release");
  }
  // Nothing for tests only, and nothing of the libraries linked into it.
  EXPECT_EQ(exported_symbols(KX_NATIVE_LIBRARY), expected);
}

TEST(NativeCalls, DevicesAndTexts) {
  ArDevice virt = ok(virtualDevice());
  EXPECT_TRUE(std::holds_alternative<ar_device_type::Virtual>(virt.deviceType));
  ArDevice remote = ok(remoteDevice("0.0.0.0:4242", "Remote Device"));
  EXPECT_EQ(remote.name, "Remote Device");
  EXPECT_EQ(remote.deviceType, ArDeviceType(ar_device_type::Remote{"0.0.0.0:4242"}));

  EXPECT_EQ(ok(arDeviceTypeToJsonString(ar_device_type::Zembra{})), "\"Zembra\"");
  EXPECT_EQ(ok(arDeviceTypeToJsonString(ar_device_type::Remote{"1.2.3.4:9"})), R"({"Remote":"1.2.3.4:9"})");
  std::string filter = ok(imuFilterTypeToJsonString(imu_filter_type::Madgwick{0.25}));
  EXPECT_EQ(filter, R"({"Madgwick":{"beta":0.25}})");
  EXPECT_EQ(ok(imuFilterTypeFromJsonString(filter)), ImuFilterType(imu_filter_type::Madgwick{0.25}));
  auto bad = wait(imuFilterTypeFromJsonString("{\"Kalman\":1}"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, BridgeErrorKind::NoErrorDecoder);  // no error text for this call
  EXPECT_EQ(bad.error().raw.at(0), 1);

  GlassesConfig config{ZembraConfig{true, false, "/opt/kelmoxr/libglasses.so", true}, false};
  EXPECT_EQ(ok(glassesConfigToJsonString(config)),
            R"({"zembra":{"enable_6dof":true,"use_raw_imu_mode":false,"sdk_path":"/opt/kelmoxr/libglasses.so","enable_stat":true},"enable_camera_callback":false})");
  CliArgs args;
  args.arDevice = ar_device_type::Xreal{};
  args.fixedRowColumn = std::pair{1, 2};
  args.immersiveAssets = {{"room", "/r.glb"}};
  auto text = ok(stringifyCliArgs(args));
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"("ar_device":"Xreal")"), std::string::npos) << *text;
  EXPECT_NE(text->find(R"("fixed_row_column":[1,2])"), std::string::npos) << *text;

  // The two synchronous calls.
  EXPECT_EQ(immersiveAssetToJson({"room", "/r.glb"}).value(), R"({"name":"room","path":"/r.glb"})");
  EXPECT_EQ(immersiveAssetFromJson(R"({"name":"a","path":"b"})").value(), (ImmersiveAsset{"a", "b"}));
  auto broken = immersiveAssetFromJson("not json");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, BridgeErrorKind::NativeLibError);

  EXPECT_EQ(ok(baseStorageDirectory()), (temp_root() / "config" / "kelmo_xr" / "storage").string());
  EXPECT_EQ(ok(getLogPath()), std::nullopt);
  EXPECT_FALSE(ok(getKnownMonitorNames()).empty());
  EXPECT_TRUE(ok(hasAccessibilityPermission()));
  EXPECT_TRUE(ok(requestAccessibilityPermission()));
}

TEST(NativeCalls, GlassesService) {
  GlassesService glasses = ok(GlassesService::newInstance());
  auto devices = ok(glasses.getConnectedDevices());
  (void)ok(glasses.listUsbDevices());
  // Call 6 sends the product id first.
  EXPECT_TRUE(ok(GlassesService::hasNativeUltrawideAnd3Dof(0x0436, 0x3318)));
  EXPECT_FALSE(ok(GlassesService::hasNativeUltrawideAnd3Dof(0x3318, 0x0436)));
  std::string json = ok(GlassesService::usbDevicesToJson({UsbDevice{0x3318, 0x0424, "Air", "XREAL", "s1", {{3, "imu"}}}}));
  EXPECT_EQ(json, R"([{"vendorId":13080,"productId":1060,"product":"Air","manufacturer":"XREAL","serialNumber":"s1","interfaces":[{"interfaceNumber":3,"interfaceName":"imu"}]}])");

  // The listener gets the current list first.
  std::vector<std::vector<ArDevice>> lists;
  auto stream = glasses.setListener();
  stream.listen({[&](const std::vector<ArDevice>& l) { lists.push_back(l); }, nullptr, nullptr});
  executor().run_until([&] { return !lists.empty(); }, kPatience);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0], devices);
}

TEST(NativeCalls, VirtualDisplaysNeedAnXServer) {
  // No display here ($DISPLAY is unset): adding fails with the reason and
  // lists nothing, rather than inventing a display. With an X server:
  // native_virtual_display_tests.
  VirtualDisplay displays = ok(VirtualDisplay::newInstance());
  EXPECT_TRUE(ok(displays.checkDriverInstalled()));
  auto added = wait(displays.addVirtualDisplay({2560, 1080, 110, false, 60, "Virtual Desktop 1"}));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind, BridgeErrorKind::NoErrorDecoder);  // call 33 carries no error text
  std::string raw(added.error().raw.begin(), added.error().raw.end());
  EXPECT_NE(raw.find("$DISPLAY is not set"), std::string::npos) << raw;
  EXPECT_EQ(ok(displays.addVirtualDisplay({0, 1080, 110, false, 60, "bad"})), std::nullopt);
  EXPECT_TRUE(ok(displays.getVirtualDisplayIds()).empty());
  EXPECT_TRUE(ok(getRenderingWindows()).empty());
  (void)ok(displays.removeVirtualDisplay(0x7f000001));
  (void)ok(displays.removeAllVirtualDisplays());
}

TEST(NativeCalls, CaptureTargetsWithoutADisplay) {
  CaptureTargetService targets = ok(CaptureTargetService::newInstance());
  EXPECT_EQ(ok(targets.showTargetPicker()), std::nullopt);
  (void)ok(targets.disposeTarget(42));
}

TEST(NativeCalls, GamepadWithoutUinputFailsWithText) {
  VigemService pad = ok(VigemService::newInstance());
  EXPECT_FALSE(ok(pad.isConnected()));
  if (access("/dev/uinput", W_OK) == 0) GTEST_SKIP() << "/dev/uinput is writable here";
  auto connect = wait(pad.connectXbox360());
  ASSERT_FALSE(connect);
  EXPECT_EQ(connect.error().kind, BridgeErrorKind::NativeLibError);
  EXPECT_NE(connect.error().message.find("/dev/uinput"), std::string::npos);
  auto update = wait(pad.updateGamepad({1, 2, 3, 4, 5, 6, 7}));
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().kind, BridgeErrorKind::NativeLibError);
  EXPECT_FALSE(wait(pad.disconnect()));
  EXPECT_EQ(ok(getDriverVersion("C:\\Windows\\System32\\drivers\\ViGEmBus.sys")), std::nullopt);
}

TEST(NativeCalls, ImuConfigLivesInTheRenderersFile) {
  ImuConfigPersistent store = ok(ImuConfigPersistent::newInstance());
  EXPECT_EQ(ok(store.getConfigValue()), ImuConfig{});
  ImuConfig changed{{true, 2.0f, true, 15.0f, "pitch"}, {}, {false, 1.0f, false, 0.0f, std::nullopt}};
  (void)ok(store.saveConfigValue(changed));
  EXPECT_EQ(ok(store.getConfigValue()), changed);
  fs::path file = temp_root() / "config" / "kelmo_xr" / "storage" / "glasses_imu_config.json";
  ASSERT_TRUE(fs::exists(file));
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\"source\": \"pitch\""), std::string::npos) << text;
  (void)ok(store.revertToDefaultConfig());
  EXPECT_EQ(ok(store.getConfigValue()), ImuConfig{});
}

TEST(NativeCalls, SavedDisplaySetups) {
  common_qor::ZiVivazDisplaySetup setups;
  common_qor::RenderingWindow w;
  w.id = 5;
  w.name = "DP-1";
  w.width = 1920;
  w.height = 1080;
  setups.setups["Desk"] = {common_qor::ArDisplaySetupState{{}, w, 0.2f}};
  setups.setups["Couch"] = {};
  fs::path dir = temp_root() / "config" / "kelmo_xr" / "storage";
  fs::create_directories(dir);
  std::ofstream(dir / "ar_space_display_setups.json") << json::to_string_pretty(setups);

  auto manager = ok(ZiVivazDisplaySetupManager::load());
  auto all = ok(manager.getAllSetups());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].first, "Couch");
  EXPECT_EQ(all[1].first, "Desk");
  ASSERT_EQ(all[1].second.size(), 1u);
  EXPECT_NE(all[1].second[0].handle().address(), 0u);
  auto windows = ok(manager.getRenderingWindows("Desk"));
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].id, 5u);
  EXPECT_TRUE(ok(manager.getRenderingWindows("Nowhere")).empty());
  (void)ok(manager.removeSetup("Desk"));
  EXPECT_EQ(ok(manager.getAllSetups()).size(), 1u);
}

TEST(NativeCalls, RunAsAdminRefusesWhatIsNotAnInstallerOfTheInstallation) {
  auto missing = wait(runAsAdmin("installer.bat", std::nullopt, "virtual_display_driver"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, BridgeErrorKind::NativeLibError);
  auto escape = wait(runAsAdmin("../../bin/sh", std::nullopt, "virtual_display_driver"));
  ASSERT_FALSE(escape);
  EXPECT_NE(escape.error().message.find("Not a program name"), std::string::npos);
  auto outside = wait(runAsAdmin("sh", std::nullopt, "/bin"));
  ASSERT_FALSE(outside);
  EXPECT_NE(outside.error().message.find("Not a folder"), std::string::npos);
}

TEST(NativeHandles, CountsAreBalancedAndReleasedOnce) {
  std::uint64_t address = 0;
  {
    VirtualDisplay displays = ok(VirtualDisplay::newInstance());
    address = displays.handle().address();
    EXPECT_TRUE(library_holds_display(address));
    VirtualDisplay copy = displays;  // same reference, no new count
    for (int i = 0; i < 3; ++i) (void)ok(copy.getVirtualDisplayIds());
    EXPECT_TRUE(library_holds_display(address));
  }
  // The last reference released the object.
  EXPECT_FALSE(library_holds_display(address));

  VirtualDisplay disposed = ok(VirtualDisplay::newInstance());
  std::uint64_t disposed_address = disposed.handle().address();
  disposed.dispose();
  EXPECT_FALSE(library_holds_display(disposed_address));
  auto use = wait(disposed.getVirtualDisplayIds());
  ASSERT_FALSE(use);
  EXPECT_EQ(use.error().kind, BridgeErrorKind::Disposed);
  EXPECT_NE(to_string(use.error()).find("VirtualDisplay"), std::string::npos);
}

TEST(NativeHandles, UnknownCallAndUnknownObjectArePanics) {
  auto* api = NativeLib::instance().api();
  auto unknown = wait(api->call<Unit>(12345));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, BridgeErrorKind::NativeLibPanic);
  auto stale = wait(api->call<bool>(call::kCheckDriverInstalled, std::uint64_t{0xdead0000}));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind, BridgeErrorKind::NativeLibPanic);
}

TEST(NativeSocket, ClientMessagesAndServerMessages) {
  SocketService socket = ok(SocketService::newInstance());
  auto stream = socket.clientMessages();
  // A second stream that listens from the start tells when the items are in.
  auto early = socket.clientMessages();
  std::vector<ClientMessage> seen;
  early.listen({[&](const ClientMessage& m) { seen.push_back(m); }, nullptr, nullptr});
  auto no_renderer = wait(socket.sendEvent(server_message::ReloadImuConfig{}));
  ASSERT_FALSE(no_renderer);
  EXPECT_EQ(no_renderer.error().kind, BridgeErrorKind::NativeLibError);

  (void)ok(socket.startServer());
  (void)ok(socket.startServer());  // harmless the second time

  std::string path = (temp_root() / "run" / "kelmoxr.sock").string();
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto renderer = platform::UnixStream::connect(path);
  ASSERT_TRUE(renderer) << renderer.error();
  ASSERT_TRUE(renderer->send_all("\"Pong\"\nnot json\n{\"AddDisplay\":[1920.0,1080.0]}\n"));
  ASSERT_TRUE(executor().run_until([&] { return seen.size() >= 3; }, kPatience));

  // Items that arrived before anyone listened are kept, in order.
  std::vector<ClientMessage> got;
  stream.listen({[&](const ClientMessage& m) { got.push_back(m); }, nullptr, nullptr});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got, seen);
  EXPECT_EQ(got[0], ClientMessage(client_message::Connected{}));
  EXPECT_EQ(got[1], ClientMessage(client_message::Pong{}));
  EXPECT_EQ(got[2], ClientMessage(client_message::AddDisplay{1920, 1080}));

  (void)ok(socket.sendEvent(server_message::KeyboardInput{"KeyW", true}));
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
    ASSERT_TRUE(renderer->read_some(line, 1s));
  EXPECT_EQ(line, "{\"KeyboardInput\":[\"KeyW\",true]}\n");

  *renderer = platform::UnixStream();
  executor().run_until([&] { return got.size() >= 4; }, kPatience);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3], ClientMessage(client_message::Disconnected{}));

  // Releasing the service ends its stream without an error.
  bool done = false, failed = false;
  auto second = socket.clientMessages();
  second.listen({nullptr, [&](const BridgeError&) { failed = true; }, [&] { done = true; }});
  socket.dispose();
  executor().run_until([&] { return done; }, kPatience);
  EXPECT_TRUE(done);
  EXPECT_FALSE(failed);
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace kx::bridge
