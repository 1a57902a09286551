#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include "capture_targets/capture_targets.hpp"
#include "platform_x11/test_client.hpp"

namespace kx::capture_targets {
namespace {

using platform::x11::testing::TestClient;

std::vector<std::uint32_t> window_ids(const std::vector<CaptureTarget>& list) {
  std::vector<std::uint32_t> ids;
  for (const auto& t : list)
    if (t.is_window()) ids.push_back(t.id);
  return ids;
}

const CaptureTarget* find(const std::vector<CaptureTarget>& list, Window w) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& t) { return t.is_window() && t.id == w; });
  return it == list.end() ? nullptr : &*it;
}

TEST(X11CaptureTargets, ListsApplicationWindowsOnly) {
  TestClient c;
  Window normal = c.create({.width = 300, .height = 200});
  c.set_title(normal, "Notes");
  Window untitled = c.create({.width = 50, .height = 40});
  Window dialog = c.create({});
  c.set_atoms(dialog, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"});
  Window foreign = c.create({});
  c.set_cardinal(foreign, "_NET_WM_PID", static_cast<unsigned long>(getpid()) + 1);

  Window unmapped = c.create({.map = false});
  Window menu = c.create({.override_redirect = true});
  Window utility = c.create({});
  c.set_atoms(utility, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_NORMAL"});
  Window own = c.create({});
  c.set_cardinal(own, "_NET_WM_PID", static_cast<unsigned long>(getpid()));

  const auto list = CaptureTargets::x11().list_capture_targets();
  const auto ids = window_ids(list);
  for (Window w : {normal, untitled, dialog, foreign}) EXPECT_TRUE(find(list, w)) << "window " << w << " missing";
  for (Window w : {unmapped, menu, utility, own})
    EXPECT_EQ(std::count(ids.begin(), ids.end(), w), 0) << "window " << w << " listed";

  const CaptureTarget* notes = find(list, normal);
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->title, "Notes");
  EXPECT_EQ(notes->size, (Size{300, 200}));
  EXPECT_EQ(notes->handle, normal);
  EXPECT_EQ(find(list, untitled)->title, "");

  // Monitors come first: the Xvfb screen as one RandR output.
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().kind, CaptureTargetKind::Display);
  EXPECT_EQ(list.front().size, (Size{1920, 1080}));
  auto primary = CaptureTargets::x11().primary_display();
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->id, list.front().id);

  for (Window w : {normal, untitled, dialog, foreign, unmapped, menu, utility, own}) c.destroy(w);
}

TEST(X11CaptureTargets, WindowManagerClientListWins) {
  TestClient c;
  Window listed = c.create({});
  Window not_in_list = c.create({});
  c.set_windows(c.root(), "_NET_CLIENT_LIST", {listed});
  const auto ids = window_ids(CaptureTargets::x11().list_capture_targets());
  c.delete_property(c.root(), "_NET_CLIENT_LIST");
  EXPECT_EQ(ids, std::vector<std::uint32_t>{static_cast<std::uint32_t>(listed)});
  c.destroy(listed);
  c.destroy(not_in_list);
}

TEST(X11CaptureTargets, SizeOfAGoneWindowIsZero) {
  TestClient c;
  Window w = c.create({.width = 120, .height = 90});
  CaptureTarget t{CaptureTargetKind::Window, static_cast<std::uint32_t>(w), "", w, std::nullopt, std::nullopt};
  auto targets = CaptureTargets::x11();
  EXPECT_EQ(targets.target_size(t), (Size{120, 90}));
  c.destroy(w);
  EXPECT_EQ(targets.target_size(t), (Size{0, 0}));
}

}  // namespace
}  // namespace kx::capture_targets
