#include "bridge/reply.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kx::bridge {

std::string to_string(const BridgeError& e) {
  switch (e.kind) {
    case BridgeErrorKind::NativeLibError: return fmt::format("NativeLibError({})", e.message);
    case BridgeErrorKind::NativeLibPanic: return fmt::format("NativeLibPanic({})", e.message);
    case BridgeErrorKind::NoErrorDecoder:
      // The library's own text where the reply holds one; else its bytes.
      if (auto text = error_reply_text(e))
        return fmt::format("Received an error reply for a call without an error decoder: {}", *text);
      return fmt::format("Received an error reply for a call without an error decoder: {}", e.raw);
    case BridgeErrorKind::EndOfStream: return "Received an end-of-stream reply for a call";
    case BridgeErrorKind::UnsupportedAction: return fmt::format("Unsupported message (action={})", e.action);
    case BridgeErrorKind::Decode: return to_string(e.decode);
    case BridgeErrorKind::NotInitialised:
      return "Bad state: the native bridge has not been initialised; await NativeLib::init before the first call";
    case BridgeErrorKind::State: return fmt::format("Bad state: {}", e.message);
    case BridgeErrorKind::Disposed: return fmt::format("{} was used after it was disposed", e.message);
  }
  return "bridge error";
}

std::optional<std::string> error_reply_text(const BridgeError& e) {
  if (e.kind != BridgeErrorKind::NoErrorDecoder || e.raw.empty() ||
      e.raw[0] != static_cast<std::uint8_t>(Outcome::Error))
    return std::nullopt;
  WireReader r(std::span<const std::uint8_t>(e.raw).subspan(1));
  auto text = r.text();
  if (!text) return std::nullopt;
  return std::move(*text);
}

BridgeError frame_error(std::span<const std::uint8_t> frame, bool has_error_decoder) {
  auto decode_failure = [](DecodeError d) {
    BridgeError e = BridgeError::of(BridgeErrorKind::Decode);
    e.decode = d;
    return e;
  };
  WireReader r(frame.subspan(1));
  switch (frame[0]) {
    case static_cast<std::uint8_t>(Outcome::Error): {
      if (!has_error_decoder) {
        BridgeError e = BridgeError::of(BridgeErrorKind::NoErrorDecoder);
        e.raw.assign(frame.begin(), frame.end());
        return e;
      }
      auto text = r.text();
      if (!text) return decode_failure(text.error());
      return BridgeError::of(BridgeErrorKind::NativeLibError, std::move(*text));
    }
    case static_cast<std::uint8_t>(Outcome::EndOfStream): return BridgeError::of(BridgeErrorKind::EndOfStream);
    case static_cast<std::uint8_t>(Outcome::Panic): {
      auto text = r.text();
      if (!text) return decode_failure(text.error());
      return BridgeError::of(BridgeErrorKind::NativeLibPanic, std::move(*text));
    }
    default: {
      BridgeError e = BridgeError::of(BridgeErrorKind::UnsupportedAction);
      e.action = frame[0];
      return e;
    }
  }
}

namespace {
std::vector<std::uint8_t> text_frame(Outcome o, std::string_view text) {
  WireWriter w;
  w.u8(static_cast<std::uint8_t>(o));
  w.text(text);
  return w.to_vector();
}
}  // namespace

std::vector<std::uint8_t> error_frame(std::string_view message) { return text_frame(Outcome::Error, message); }
std::vector<std::uint8_t> panic_frame(std::string_view text) { return text_frame(Outcome::Panic, text); }
std::vector<std::uint8_t> end_of_stream_frame() { return {static_cast<std::uint8_t>(Outcome::EndOfStream)}; }

}  // namespace kx::bridge
