// The hand camera choice against a scripted camera library.

#include <gtest/gtest.h>

#include <map>

#include "hand_detection/camera.hpp"

namespace kx::hand_detection::camera {
namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

/// A camera that accepts some sizes and delivers frames of a size chosen by
/// the script from the size it was last asked for.
struct ScriptedCamera {
  std::vector<Size> refused;                   // set_resolution fails for these
  std::function<Size(Size)> delivers = [](Size s) { return s; };
  std::vector<Size> asked;                     // every set_resolution, in order
};

class FakeHandle final : public CameraHandle {
 public:
  explicit FakeHandle(ScriptedCamera& s) : s_(s) {}
  tl::expected<void, std::string> set_resolution(std::uint32_t w, std::uint32_t h) override {
    s_.asked.emplace_back(w, h);
    if (std::find(s_.refused.begin(), s_.refused.end(), Size{w, h}) != s_.refused.end()) {
      return tl::unexpected(std::string("refused"));
    }
    current_ = {w, h};
    return {};
  }
  tl::expected<bool, std::string> read_frame(Mat& image) override {
    if (!current_) return tl::unexpected(std::string("Camera not opened"));
    const Size d = s_.delivers(*current_);
    image.cols = static_cast<std::int32_t>(d.first);
    image.rows = static_cast<std::int32_t>(d.second);
    image.channels = 3;
    image.step = d.first * 3;
    image.data.assign(image.step * d.second, 0);
    return true;
  }

 private:
  ScriptedCamera& s_;
  std::optional<Size> current_;
};

class FakeCameras final : public CameraSystem {
 public:
  tl::expected<std::vector<DeviceInfo>, std::string> list_devices() override {
    if (!listable) return tl::unexpected(std::string("no devices"));
    return devices;
  }
  tl::expected<std::unique_ptr<CameraHandle>, std::string> open(std::uint32_t index) override {
    opened.push_back(index);
    auto it = cameras.find(index);
    if (it == cameras.end()) return tl::unexpected(std::string("out of range"));
    return std::make_unique<FakeHandle>(it->second);
  }
  void sleep(std::chrono::milliseconds d) override { slept.push_back(d.count()); }

  bool listable = true;
  std::vector<DeviceInfo> devices;
  std::map<std::uint32_t, ScriptedCamera> cameras;
  std::vector<std::uint32_t> opened;
  std::vector<long> slept;
};

std::vector<DeviceInfo> named(std::initializer_list<const char*> names) {
  std::vector<DeviceInfo> out;
  int i = 0;
  for (const char* n : names) out.push_back({"dev" + std::to_string(i++), n});
  return out;
}

TEST(CameraNames, BuiltInAndExternalClasses) {
  struct Case {
    const char* name;
    bool builtin, external;
  };
  const Case cases[] = {
      {"Integrated Camera", true, false},  {"FaceTime HD Camera", true, false}, {"IR Camera", true, false},
      {"USB2.0 HD UVC WebCam", false, true}, {"Integrated USB Camera", true, false},
      {"Logitech BRIO", false, true},      {"HD Pro Logitech", false, false},   {"XREAL Eye", false, true},
      {"Brilliant Labs Frame", false, true}, {"Camera B", false, false},        {"ELGATO Facecam", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_builtin_camera_name(c.name), c.builtin) << c.name;
    EXPECT_EQ(is_external_camera_name(c.name), c.external) << c.name;
  }
}

TEST(CandidateIndices, DeviceTexts) {
  FakeCameras cams;
  cams.devices = named({"Integrated Camera", "USB2.0 HD UVC WebCam"});
  const std::pair<const char*, std::vector<std::uint32_t>> cases[] = {
      {"2", {2}},         {"+3", {3}},        {"video2", {2}},     {"/dev/video2", {2}}, {"4294967295", {4294967295u}},
      {"4294967296", {0}}, {"video", {0}},    {"Video2", {0}},     {"-1", {0}},          {"", {0}},
      {" usb", {0}},      {"USB", {1, 0}},    {"usb", {1, 0}},     {"Integrated Camera", {0}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(candidate_indices(cams, text), want) << '"' << text << '"';
}

TEST(CandidateIndices, UsbRankingWithoutExternalNames) {
  FakeCameras cams;
  cams.devices = named({"HD Camera", "Camera B", "IR Camera"});
  EXPECT_EQ(candidate_indices(cams, "usb"), (std::vector<std::uint32_t>{1, 0, 2}));
  cams.devices = {};
  std::vector<std::uint32_t> fallback{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
  EXPECT_EQ(candidate_indices(cams, "usb"), fallback);
  cams.listable = false;
  EXPECT_EQ(candidate_indices(cams, "usb"), fallback);
}

TEST(ListCameras, SortedByIdWithExternalFlag) {
  FakeCameras cams;
  cams.devices = {{"b", "Logitech C920"}, {"a", "Integrated Camera"}, {"ab", "Other"}};
  EXPECT_EQ(list_cameras(cams), (std::vector<CameraEntry>{
                                    {"Integrated Camera", 0, false}, {"Other", 1, false}, {"Logitech C920", 2, true}}));
  cams.listable = false;
  EXPECT_TRUE(list_cameras(cams).empty());
}

TEST(OpenHandCamera, NoDeviceOpens) {
  FakeCameras cams;
  auto r = open_hand_camera(cams, "usb");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "no camera opened for device usb; try another index or `usb`");
  EXPECT_EQ(cams.opened.size(), 16u);
}

TEST(OpenHandCamera, FirstLargeSizeEndsTheSearch) {
  FakeCameras cams;
  cams.cameras[0] = {};
  auto r = open_hand_camera(cams, "0");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->width, 1920u);
  EXPECT_EQ(r->height, 1080u);
  EXPECT_EQ(cams.cameras[0].asked, (std::vector<Size>{{1920, 1080}, {1920, 1080}}));
  EXPECT_EQ(cams.slept, (std::vector<long>{150, 100}));
}

TEST(OpenHandCamera, FixedSizeCameraKeepsTheFirstSizeAsked) {
  FakeCameras cams;
  cams.cameras[3].delivers = [](Size) { return Size{640, 480}; };
  auto r = open_hand_camera(cams, "video3");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->index, 3u);
  EXPECT_EQ(r->width, 640u);
  EXPECT_EQ(cams.cameras[3].asked, (std::vector<Size>{{1920, 1080}, {1280, 720}, {640, 480}, {1920, 1080}}));
}

TEST(OpenHandCamera, CameraRefusingEverySizeIsStillReturned) {
  FakeCameras cams;
  cams.cameras[1].refused = {{1920, 1080}, {1280, 720}, {640, 480}};
  auto r = open_hand_camera(cams, "1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->width, 0u);
  EXPECT_EQ(r->height, 0u);
  EXPECT_TRUE(cams.slept.empty());
  EXPECT_EQ(cams.cameras[1].asked.size(), 3u);  // no final reopen
}

TEST(OpenHandCamera, UsbTriesExternalFirstAndSkipsFailures) {
  FakeCameras cams;
  cams.devices = named({"Integrated Camera", "USB Cam"});
  cams.cameras[0] = {};
  auto r = open_hand_camera(cams, "usb");  // index 1 fails to open
  ASSERT_TRUE(r);
  EXPECT_EQ(r->index, 0u);
  EXPECT_EQ(cams.opened, (std::vector<std::uint32_t>{1, 0}));
}

TEST(ReadFrame, ErrorsBecomeVisionErrors) {
  FakeCameras cams;
  cams.cameras[0].refused = {{1920, 1080}, {1280, 720}, {640, 480}};
  auto cam = open_hand_camera(cams, "0");
  ASSERT_TRUE(cam);
  Mat image;
  auto r = read_frame(*cam, image);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "vision: Camera not opened");
}

TEST(BgrToRgba, SwapsChannelsRowByRow) {
  Mat one;
  one.rows = one.cols = 1;
  one.channels = 3;
  one.step = 3;
  one.data = {10, 20, 30};
  EXPECT_EQ(bgr_to_rgba(one), (std::vector<std::uint8_t>{30, 20, 10, 255}));
  Mat padded;
  padded.rows = 2;
  padded.cols = 1;
  padded.channels = 3;
  padded.step = 5;
  padded.data = {1, 2, 3, 9, 9, 4, 5, 6, 9, 9};
  EXPECT_EQ(bgr_to_rgba(padded), (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
  padded.data.resize(7);  // the second row is cut: stop before it
  EXPECT_EQ(bgr_to_rgba(padded), (std::vector<std::uint8_t>{3, 2, 1, 255}));
  EXPECT_TRUE(bgr_to_rgba(Mat{}).empty());
}

}  // namespace
}  // namespace kx::hand_detection::camera
