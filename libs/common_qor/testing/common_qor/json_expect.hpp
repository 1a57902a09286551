#pragma once
// Test helpers for records with a JSON form (GoogleTest).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common_qor/json/json.hpp"

namespace kx::json::testing {

/// Writing in both layouts and reading back gives the same value.
template <class T>
void expect_round_trip(const T& value) {
  for (const std::string& text : {to_string(value), to_string_pretty(value)}) {
    auto back = from_str<T>(text);
    ASSERT_TRUE(back) << back.error().to_string() << "\n" << text;
    EXPECT_EQ(*back, value) << text;
  }
}

/// Reading `text` fails with `kind`, the message containing `message_part`.
template <class T>
void expect_error(std::string_view text, ErrorKind kind, std::string_view message_part = "") {
  auto v = from_str<T>(text);
  ASSERT_FALSE(v) << text;
  EXPECT_EQ(v.error().kind, kind) << text << ": " << v.error().to_string();
  EXPECT_NE(v.error().message.find(message_part), std::string::npos) << v.error().message;
}

}  // namespace kx::json::testing
