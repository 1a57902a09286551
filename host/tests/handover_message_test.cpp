#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "handover_message.hpp"

namespace kx::host {
namespace {

std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Built from the format's description, byte by byte.
const std::string kTwoArguments = std::string("KXHO") + '\x01' + std::string("\x00\x00\x00\x1b", 4) +  // length 27
                                  std::string("\x00\x00\x00\x02", 4) +                                 // 2 arguments
                                  std::string("\x00\x00\x00\x0f", 4) + "kelmoxr://webxr" +             // 15 bytes
                                  std::string("\x00\x00\x00\x00", 4);                                  // empty

TEST(HandoverMessage, EncodesArgumentsAsTheFormatDescribes) {
  EXPECT_EQ(encodeHandover({"kelmoxr://webxr", ""}), kTwoArguments);
  EXPECT_EQ(encodeHandover({}), std::string("KXHO\x01\x00\x00\x00\x04\x00\x00\x00\x00", 13));
}

TEST(HandoverMessage, DecodesWhatItEncodesOnlyOnceComplete) {
  const std::vector<std::string> args = {"--flag", "two words", "kelmoxr://steamvr", "", "Grüße ✓"};
  const std::string message = encodeHandover(args) + "trailing";
  for (std::size_t n = 0; n < message.size() - 8; ++n)
    EXPECT_TRUE(std::holds_alternative<HandoverNeedMore>(decodeHandover(bytesOf(message.substr(0, n))))) << n;
  auto decoded = decodeHandover(bytesOf(message));
  ASSERT_TRUE(std::holds_alternative<HandoverRequest>(decoded));
  EXPECT_EQ(std::get<HandoverRequest>(decoded).args, args);
  EXPECT_EQ(std::get<HandoverRequest>(decoded).consumed, message.size() - 8);
}

TEST(HandoverMessage, AnArgumentThatIsNotUtf8IsReadAsEmpty) {
  auto decoded = decodeHandover(bytesOf(encodeHandover({"ok", "\xff\xfe", "\xc3"})));
  ASSERT_TRUE(std::holds_alternative<HandoverRequest>(decoded));
  EXPECT_EQ(std::get<HandoverRequest>(decoded).args, (std::vector<std::string>{"ok", "", ""}));
}

TEST(HandoverMessage, RefusesOtherProtocolsAndMessagesBeyondTheBounds) {
  auto header = [](std::uint32_t length) {
    return std::string("KXHO\x01", 5) + std::string{char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"another protocol, told by its first byte", "GET / HTTP/1.1\r\n"},
      {"another protocol, told early", "KY"},
      {"unknown version", std::string("KXHO\x02", 5)},
      {"payload too long", header(kMaxPayload + 1)},
      {"payload without a count", header(2) + std::string(2, '\0')},
      {"too many arguments", header(4) + std::string("\x00\x00\x10\x01", 4)},
      {"argument runs past the end", header(10) + std::string("\x00\x00\x00\x01\x00\x00\x00\x05", 8) + "ab"},
      {"length field runs past the end", header(6) + std::string("\x00\x00\x00\x01\x00\x00", 6)},
      {"bytes after the arguments", header(5) + std::string("\x00\x00\x00\x00", 4) + "x"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(std::holds_alternative<HandoverError>(decodeHandover(bytesOf(c.bytes)))) << c.name;
  }
}

}  // namespace
}  // namespace kx::host
