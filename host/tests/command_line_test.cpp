#include <gtest/gtest.h>

#include "command_line.hpp"
#include "desktop_entry.hpp"
#include "hid_usage.hpp"

#include <linux/input-event-codes.h>

namespace kx::host {
namespace {

TEST(CommandLine, TheApplicationGetsTheArgumentsAfterTheProgramNameInOrder) {
  const char* none[] = {"/opt/kelmoxr/kelmoxr", nullptr};
  EXPECT_TRUE(commandLineArguments(1, none).empty());
  const char* some[] = {"/opt/kelmoxr/kelmoxr", "-platform", "offscreen", "Grüße", "\xff\xfe", "", nullptr};
  EXPECT_EQ(commandLineArguments(6, some),
            (std::vector<std::string>{"-platform", "offscreen", "Grüße", "", ""}));
}

TEST(CommandLine, TheDeepLinkIsTheFirstArgumentOfTheKelmoxrScheme) {
  struct Case {
    std::vector<std::string> args;
    std::string link;
  };
  const Case cases[] = {
      {{}, ""},
      {{"--flag", "kelmoxr://webxr"}, "kelmoxr://webxr"},
      {{"KelmoXR://SteamVR", "kelmoxr://webxr"}, "KelmoXR://SteamVR"},
      {{"kelmoxr:"}, ""},
      {{"xkelmoxr://webxr", "https://kelmoxr.example"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(findDeepLink(c.args), c.link);
}

TEST(DesktopEntry, TheProgramPathIsQuotedSoThatNoCharacterOfItActs) {
  struct Case {
    std::string program;
    std::string exec;
  };
  const Case cases[] = {
      {"/opt/kelmoxr/kelmoxr", R"("/opt/kelmoxr/kelmoxr" %u)"},
      {"/home/a b/kelmoxr", R"("/home/a b/kelmoxr" %u)"},
      // In the file: the quoting escapes, then the string escapes on top.
      {R"(/x/"q"/kelmoxr)", R"("/x/\\"q\\"/kelmoxr" %u)"},
      {"/x/$HOME/`id`/kelmoxr", R"("/x/\\$HOME/\\`id\\`/kelmoxr" %u)"},
      {R"(/x/back\slash)", R"("/x/back\\\\slash" %u)"},
      {"/x/100%u/kelmoxr", R"("/x/100%%u/kelmoxr" %u)"},
      {"/x/new\nline", R"("/x/new\nline" %u)"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopExecValue(c.program), c.exec) << c.program;
}

TEST(HidUsage, KeyboardUsagesBecomeLinuxKeys) {
  struct Case {
    std::uint32_t usage;
    std::optional<unsigned> key;
  };
  const Case cases[] = {
      {0x04, KEY_A},         {0x0007'0004, KEY_A},     {0x1D, KEY_Z},       {0x1E, KEY_1},
      {0x27, KEY_0},         {0x28, KEY_ENTER},        {0x2C, KEY_SPACE},   {0x3A, KEY_F1},
      {0x45, KEY_F12},       {0x4F, KEY_RIGHT},        {0x52, KEY_UP},      {0x62, KEY_KP0},
      {0x68, KEY_F13},       {0x73, KEY_F24},          {0xE0, KEY_LEFTCTRL}, {0xE7, KEY_RIGHTMETA},
      {0x00, std::nullopt},  {0x74, std::nullopt},     {0x000C'00CD, std::nullopt},  // consumer page
  };
  for (const auto& c : cases) EXPECT_EQ(linuxKeyOfHidUsage(c.usage), c.key) << std::hex << c.usage;
}

}  // namespace
}  // namespace kx::host
