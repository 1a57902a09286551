#pragma once
// Reply frames of the native services library: the first byte is the
// outcome, the rest depends on it.
//
//   0  success          the result value (nothing for unit)
//   1  library error    the message text (calls with an error decoder)
//   2  end of stream    nothing
//   3  internal failure a text
//
// Trailing bytes after the decoded value are ignored. Stream items use the
// same frames.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "bridge/codec.hpp"
#include "bridge/wire.hpp"

namespace kx::bridge {

enum class Outcome : std::uint8_t { Success = 0, Error = 1, EndOfStream = 2, Panic = 3 };

enum class BridgeErrorKind {
  NativeLibError,    // the library reported a failure of a fallible call
  NativeLibPanic,    // the library failed internally, or a synchronous call broke down
  NoErrorDecoder,    // an error reply for a call without an error decoder
  EndOfStream,       // an end-of-stream frame for an ordinary call
  UnsupportedAction, // an outcome byte outside the table
  Decode,            // the frame could not be read
  NotInitialised,    // the bridge was used before NativeLib::init completed
  State,             // loading failed or the bridge was initialised twice
  Disposed,          // a library object was used after it was disposed
};

/// A failed call or stream, with its text form.
struct BridgeError {
  BridgeErrorKind kind = BridgeErrorKind::NativeLibPanic;
  std::string message;               // library text, state text or object type
  std::vector<std::uint8_t> raw;     // the frame of NoErrorDecoder
  std::int64_t action = 0;           // the outcome byte of UnsupportedAction
  DecodeError decode{};              // the cause of Decode

  static BridgeError of(BridgeErrorKind kind, std::string message = {}) {
    BridgeError e;
    e.kind = kind;
    e.message = std::move(message);
    return e;
  }
  static BridgeError not_initialised() { return of(BridgeErrorKind::NotInitialised); }
};

/// "NativeLibError(<message>)", "NativeLibPanic(<text>)",
/// "Unsupported message (action=<byte>)", ...
std::string to_string(const BridgeError& e);

template <class T>
using BridgeResult = tl::expected<T, BridgeError>;

/// The library's own text inside an error reply to a call without an error
/// decoder (outcome 1 followed by a well-formed String); none for any other
/// error. The call's error stays the generic one; this is for a caller that
/// can tell the user why the library refused.
std::optional<std::string> error_reply_text(const BridgeError& e);

/// Reads the error part of a frame whose outcome is not success.
BridgeError frame_error(std::span<const std::uint8_t> frame, bool has_error_decoder);

/// Decodes a reply frame into the call's result type.
template <class T>
BridgeResult<T> decode_reply(std::span<const std::uint8_t> frame, bool has_error_decoder) {
  if (frame.empty()) {
    BridgeError e = BridgeError::of(BridgeErrorKind::Decode);
    e.decode = DecodeError{DecodeErrorKind::Truncated, 0};
    return tl::unexpected(std::move(e));
  }
  if (frame[0] != static_cast<std::uint8_t>(Outcome::Success))
    return tl::unexpected(frame_error(frame, has_error_decoder));
  WireReader r(frame.subspan(1));
  auto v = decode<T>(r);
  if (!v) {
    BridgeError e = BridgeError::of(BridgeErrorKind::Decode);
    e.decode = v.error();
    return tl::unexpected(std::move(e));
  }
  return std::move(*v);
}

// --- building frames (the library side) ----------------------------------------

template <class T>
std::vector<std::uint8_t> success_frame(const T& value) {
  WireWriter w;
  w.u8(static_cast<std::uint8_t>(Outcome::Success));
  encode(w, value);
  return w.to_vector();
}
std::vector<std::uint8_t> error_frame(std::string_view message);
std::vector<std::uint8_t> panic_frame(std::string_view text);
std::vector<std::uint8_t> end_of_stream_frame();

}  // namespace kx::bridge
