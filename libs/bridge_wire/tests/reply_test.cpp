#include "bridge/reply.hpp"

#include <gtest/gtest.h>

#include "bridge/records.hpp"

namespace kx::bridge {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Reply, Outcomes) {
  EXPECT_EQ(decode_reply<std::uint32_t>(Bytes{0, 7, 0, 0, 0, 9}, false).value(), 7u);
  EXPECT_TRUE(decode_reply<Unit>(Bytes{0}, false).has_value());

  auto lib_error = decode_reply<Unit>(error_frame("no renderer"), true);
  ASSERT_FALSE(lib_error);
  EXPECT_EQ(lib_error.error().kind, BridgeErrorKind::NativeLibError);
  EXPECT_EQ(to_string(lib_error.error()), "NativeLibError(no renderer)");

  Bytes raw = error_frame("x");
  auto no_decoder = decode_reply<Unit>(raw, false);
  ASSERT_FALSE(no_decoder);
  EXPECT_EQ(no_decoder.error().kind, BridgeErrorKind::NoErrorDecoder);
  EXPECT_EQ(no_decoder.error().raw, raw);
  // The generic error keeps the library's text for a caller that shows it.
  EXPECT_EQ(error_reply_text(no_decoder.error()), "x");
  EXPECT_EQ(error_reply_text(decode_reply<Unit>(Bytes{1, 9, 0, 0, 0, 'a'}, false).error()), std::nullopt);
  EXPECT_EQ(error_reply_text(decode_reply<Unit>(Bytes{1, 2, 0, 0, 0, 0xff, 0xfe}, false).error()), std::nullopt);
  EXPECT_EQ(error_reply_text(lib_error.error()), std::nullopt);
  // What the log shows: the text, or the bytes when they hold none.
  EXPECT_EQ(to_string(decode_reply<Unit>(error_frame("No renderer is connected"), false).error()),
            "Received an error reply for a call without an error decoder: No renderer is connected");
  EXPECT_EQ(to_string(decode_reply<Unit>(Bytes{1, 9, 0, 0, 0, 'a'}, false).error()),
            "Received an error reply for a call without an error decoder: [1, 9, 0, 0, 0, 97]");

  EXPECT_EQ(decode_reply<Unit>(end_of_stream_frame(), false).error().kind, BridgeErrorKind::EndOfStream);

  auto panic = decode_reply<Unit>(panic_frame("boom"), true);
  EXPECT_EQ(to_string(panic.error()), "NativeLibPanic(boom)");

  auto other = decode_reply<Unit>(Bytes{9}, true);
  EXPECT_EQ(to_string(other.error()), "Unsupported message (action=9)");

  EXPECT_EQ(decode_reply<Unit>(Bytes{}, true).error().kind, BridgeErrorKind::Decode);
  EXPECT_EQ(decode_reply<std::string>(Bytes{0, 2, 0, 0, 0, 0xff, 0xfe}, true).error().decode.kind,
            DecodeErrorKind::InvalidUtf8);
}

TEST(Reply, StreamItemFrames) {
  EXPECT_EQ(success_frame(ClientMessage(client_message::Connected{})), (Bytes{0, 2, 0, 0, 0}));
  EXPECT_EQ(success_frame(std::vector<ArDevice>{}), (Bytes{0, 0, 0, 0, 0}));
  EXPECT_EQ(decode_reply<std::optional<Target>>(Bytes{0, 0}, false).value(), std::nullopt);
}

}  // namespace
}  // namespace kx::bridge
