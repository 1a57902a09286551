// Feeds arbitrary bytes to the readers of the socket messages. A text that
// reads must write (compact and pretty) to texts that read back to an equal
// message; a failed read must carry its position.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ipc_messages/messages.hpp"

namespace {

template <class T>
void round_trip(std::string_view text) {
  auto first = kx::json::from_str<T>(text);
  if (!first) {
    if (first.error().line == 0 || first.error().column == 0) std::abort();
    return;
  }
  for (const std::string& written : {kx::json::to_string(*first), kx::json::to_string_pretty(*first)}) {
    auto again = kx::json::from_str<T>(written);
    if (!again) std::abort();
    if (!(*again == *first)) std::abort();
    if (kx::json::to_string(*again) != kx::json::to_string(*first)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<kx::ipc::ServerMessage>(text);
  round_trip<kx::ipc::ClientMessage>(text);
  return 0;
}
