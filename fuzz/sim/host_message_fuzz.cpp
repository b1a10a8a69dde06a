// The machine host's messages: header and body of every kind, as a client
// or a host could send them. A body that decodes encodes back to the same
// bytes, so nothing is lost or invented on the way.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "platform/user/port_wire.h"

namespace {

namespace wire = user::wire;

template <typename Decoded>
void same_bytes(const std::optional<Decoded>& decoded, std::span<const std::uint8_t> message) {
  if (!decoded) return;
  const std::vector<std::uint8_t> again = wire::encode(*decoded);
  if (again.size() != message.size() || !std::equal(again.begin(), again.end(), message.begin())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < wire::header_bytes) return 0;
  const auto header = wire::decode_header(std::span<const std::uint8_t, wire::header_bytes>(data, wire::header_bytes));
  if (!header) return 0;
  const std::span<const std::uint8_t> body(data + wire::header_bytes, size - wire::header_bytes);
  if (body.size() != header->body_length) return 0;
  const std::span<const std::uint8_t> message(data, size);
  fuzz_support::reached();
  same_bytes(wire::decode_request(*header, body), message);
  auto answer = wire::decode_answer(*header, body);
  // Device flags decode to three booleans; their encoding is canonical too.
  same_bytes(answer, message);
  same_bytes(wire::decode_notice(*header, body), message);
  same_bytes(wire::decode_event_query(*header, body), message);
  same_bytes(wire::decode_event_identity(*header, body), message);
  return 0;
}
