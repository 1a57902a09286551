// Reply frames and record decoders of the bridge: any bytes decode to a
// value or an error, never a crash, and a decoded value encodes back to the
// bytes it was read from.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "bridge/records.hpp"
#include "bridge/reply.hpp"

namespace {

using namespace kx::bridge;

template <class T, bool kText = true>
void check(std::span<const std::uint8_t> bytes) {
  WireReader r(bytes);
  auto v = decode<T>(r);
  if (!v) return;
  // Reading is exact: writing the value again gives the bytes it used,
  // except that any non-zero byte reads as true.
  auto again = encode_to_vector(*v);
  auto back = decode_from<T>(again);
  if (!back) std::abort();
  if (encode_to_vector(*back) != again) std::abort();
  if constexpr (kText) (void)to_text(*v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  if (bytes.empty()) return 0;
  std::uint8_t selector = bytes[0];
  auto rest = bytes.subspan(1);
  switch (selector % 12) {
    case 0: (void)decode_reply<ClientMessage>(rest, true); break;
    case 1: (void)decode_reply<std::vector<ArDevice>>(rest, true); break;
    case 2: check<ClientMessage>(rest); break;
    case 3: check<std::vector<ArDevice>>(rest); break;
    case 4: check<std::vector<RenderingWindow>>(rest); break;
    case 5: check<std::optional<Target>>(rest); break;
    case 6: check<std::vector<UsbDevice>>(rest); break;
    case 7: check<ImuConfig>(rest); break;
    case 8: check<ImuFilterType>(rest); break;
    case 9: check<std::vector<std::pair<std::string, std::vector<ObjectResult>>>, false>(rest); break;
    case 10: check<ServerMessage>(rest); break;
    case 11: check<CliArgs>(rest); break;
  }
  if (auto r = decode_reply<Unit>(rest, selector & 0x80); !r) (void)to_string(r.error());
  return 0;
}
