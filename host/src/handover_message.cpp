#include "handover_message.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace kx::host {
namespace {

void putU32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

std::uint32_t getU32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}

}  // namespace

std::string encodeHandover(const std::vector<std::string>& args) {
  std::string payload;
  putU32(payload, static_cast<std::uint32_t>(args.size()));
  for (const auto& a : args) {
    putU32(payload, static_cast<std::uint32_t>(a.size()));
    payload += a;
  }
  std::string out(kHandoverMagic);
  out.push_back(static_cast<char>(kHandoverVersion));
  putU32(out, static_cast<std::uint32_t>(payload.size()));
  out += payload;
  return out;
}

HandoverDecode decodeHandover(std::span<const std::uint8_t> bytes) {
  // Judge the magic and version as soon as their bytes are there, so a peer
  // speaking something else is dropped at once.
  for (std::size_t i = 0; i < kHandoverMagic.size() && i < bytes.size(); ++i)
    if (bytes[i] != static_cast<std::uint8_t>(kHandoverMagic[i])) return HandoverError{"not a hand-over message"};
  if (bytes.size() > 4 && bytes[4] != kHandoverVersion)
    return HandoverError{fmt::format("unknown hand-over version {}", bytes[4])};
  if (bytes.size() < kHandoverHeaderSize) return HandoverNeedMore{};
  const std::uint32_t length = getU32(bytes, 5);
  if (length > kMaxPayload) return HandoverError{fmt::format("hand-over message of {} bytes is too long", length)};
  if (length < 4) return HandoverError{"hand-over message without an argument count"};
  if (bytes.size() < kHandoverHeaderSize + length) return HandoverNeedMore{};

  auto payload = bytes.subspan(kHandoverHeaderSize, length);
  const std::uint32_t count = getU32(payload, 0);
  if (count > kMaxArguments) return HandoverError{fmt::format("hand-over message with {} arguments", count)};
  HandoverRequest request;
  request.args.reserve(count);
  std::size_t at = 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (payload.size() - at < 4) return HandoverError{"hand-over message ends inside an argument"};
    const std::uint32_t n = getU32(payload, at);
    at += 4;
    if (payload.size() - at < n) return HandoverError{"hand-over message ends inside an argument"};
    std::string_view text(reinterpret_cast<const char*>(payload.data() + at), n);
    at += n;
    request.args.emplace_back(is_valid_utf8(text) ? std::string(text) : std::string());
  }
  if (at != payload.size()) return HandoverError{"hand-over message has bytes after its arguments"};
  request.consumed = kHandoverHeaderSize + length;
  return request;
}

}  // namespace kx::host
