// Opening handshake requests of the WebSocket pose server.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ar_server_plugins/websocket_server.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tarvel::ar_server_plugins::check_handshake_request(text);
  return 0;
}
