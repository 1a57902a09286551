#include "persistent/file_name.hpp"

#include "persistent/atomic_file.hpp"
#include "test_support.hpp"

namespace kx::persistent::testing {
namespace {

using FileNameTest = TempDirTest;

TEST_F(FileNameTest, OrdinaryNamesPassUnchanged) {
  for (std::string_view name : {"glasses_state_my_glasses_2.json", "calibration_data_lens__a_b.json",
                                "glasses_state_x\ty.json", "glasses_state_brille_äöü.json", "a..b.json"})
    EXPECT_EQ(safe_file_name(name), name);
}

TEST_F(FileNameTest, HostileNamesStayInsideTheFolder) {
  const std::string hostile[] = {
      "glasses_state_../../etc/passwd.json",
      "../escape.json",
      "..",
      ".",
      "",
      "/absolute/path.json",
      std::string("nul\0/../x.json", 14),
      "line\nbreak\x1b[31m.json",
      "bad\xff\xfe bytes.json",
      "glasses_state_" + std::string(400, 'x') + ".json",
      "glasses_state_" + std::string(150, '\xc3') + ".json",  // broken multi-byte text
      "glasses_state_" + std::string(300, 'a') + "\xc3\xa4.json",
  };
  for (const auto& name : hostile) {
    fs::path p = file_in_folder(dir_, name);
    std::string file = p.filename().string();
    EXPECT_EQ(p.parent_path(), dir_) << name;
    EXPECT_NE(file, ".");
    EXPECT_NE(file, "..");
    EXPECT_FALSE(file.empty());
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_EQ(file.find('\0'), std::string::npos);
    EXPECT_EQ(file.find('\n'), std::string::npos);
    EXPECT_LE(file.size(), kMaxFileNameBytes);
    // The name really creates one file in the folder.
    ASSERT_TRUE(write_file_atomically(p, "{}")) << name;
    EXPECT_TRUE(fs::is_regular_file(p)) << name;
    fs::remove(p);
  }
  EXPECT_TRUE(entries(dir_).empty());
  EXPECT_EQ(safe_file_name("glasses_state_../../x.json"), "glasses_state_.._.._x.json");
  EXPECT_EQ(safe_file_name(std::string(300, 'a') + ".json"), std::string(250, 'a') + ".json");
}

TEST(LowerCase, FullUnicodeLowerCasing) {
  EXPECT_EQ(to_lower_unicode("My Glasses 2"), "my glasses 2");
  EXPECT_EQ(to_lower_unicode("ÄÖÜ ÉCRAN"), "äöü écran");
  EXPECT_EQ(to_lower_unicode("ΟΔΟΣ ΣΑ"), "οδος σα");
  EXPECT_EQ(to_lower_unicode("\u0130"), "i\u0307");
  EXPECT_EQ(to_lower_unicode("AB-(1).x\t"), "ab-(1).x\t");
}

}  // namespace
}  // namespace kx::persistent::testing
