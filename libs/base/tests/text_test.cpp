#include "base/text.hpp"

#include <gtest/gtest.h>

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(kx::is_valid_utf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(kx::is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(kx::is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(kx::is_valid_utf8("\xE2\x82"));          // truncated
  EXPECT_EQ(kx::utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(Text, SplitTrimReplace) {
  auto parts = kx::split("a,,b", ',');
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1], "");
  EXPECT_EQ(kx::trim("  x \t"), "x");
  EXPECT_EQ(kx::replace_all("a..b..", "..", "_"), "a_b_");
}
