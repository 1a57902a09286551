#pragma once
// The hand-over message: what a second launch sends to the running instance
// over the instance socket, and the answer it waits for.
//
// Request, byte order big-endian:
//   offset 0  4 bytes  magic "KXHO"
//   offset 4  1 byte   version, 1
//   offset 5  4 bytes  payload length L (at most kMaxPayload)
//   offset 9  L bytes  payload:
//                        4 bytes  argument count N (at most kMaxArguments)
//                        N times: 4 bytes length n, then n bytes of UTF-8
// The arguments are the launch's command-line arguments after the program
// name. An argument that is not valid UTF-8 is read as an empty text.
//
// Answer: the 4 bytes "KXOK", sent once the running instance has taken the
// launch over.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kx::host {

inline constexpr std::string_view kHandoverMagic = "KXHO";
inline constexpr std::uint8_t kHandoverVersion = 1;
inline constexpr std::size_t kHandoverHeaderSize = 9;
inline constexpr std::uint32_t kMaxPayload = 1u << 20;
inline constexpr std::uint32_t kMaxArguments = 4096;
inline constexpr std::string_view kHandoverAck = "KXOK";

/// The request for `args`. Arguments are written as given; the caller passes
/// UTF-8.
std::string encodeHandover(const std::vector<std::string>& args);

struct HandoverNeedMore {};
struct HandoverError {
  std::string text;
};
struct HandoverRequest {
  std::vector<std::string> args;
  std::size_t consumed = 0;  // bytes of the buffer the request took
};
using HandoverDecode = std::variant<HandoverNeedMore, HandoverError, HandoverRequest>;

/// Reads one request from the start of `bytes`, which may hold only a part
/// of it so far (HandoverNeedMore). An error means the peer speaks something
/// else or exceeds the bounds; the connection is then dropped.
HandoverDecode decodeHandover(std::span<const std::uint8_t> bytes);

}  // namespace kx::host
