/*
 * Builds the private request records for FireWire bus reads, writes and compare-swap, and runs one
 * AV/C command with its response polling, all through an abstract firewire_transport. A bus record
 * is a common::bus_request_head followed by length zeroed data bytes. Data words are byte-reversed
 * between host and bus order on the way out and on the way back. The transport answers in place,
 * so bus_read and avc_transaction read their results out of the same record they sent. The caller
 * runs check_avc_arguments before avc_transaction, while the bus calls check their own lengths.
 */
#include "ruaudapi/firewire_requests.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "common/control_request.h"
#include "common/records.h"

namespace ruaudapi {
namespace {

// Kept as int so that head_size + length stays in int arithmetic in the bus calls.
constexpr int head_size = sizeof(common::bus_request_head);
constexpr int first_poll_budget = 80;
constexpr int interim_poll_budget = 200;
constexpr std::uint32_t busy_pause_ms = 5;

// Copies count 32-bit words, reversing the bytes of each; either side may
// be unaligned.
void swap_words(const void* from, void* to, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(from);
  auto* out = static_cast<std::uint8_t*>(to);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t word;
    std::memcpy(&word, in + 4 * i, sizeof word);
    word = __builtin_bswap32(word);
    std::memcpy(out + 4 * i, &word, sizeof word);
  }
}

int check_bus_length(int length, const void* words) {
  // The upper bound keeps head_size + length plus the request overhead within int. length need not
  // be a multiple of 4: for length 10 the record carries 10 data bytes, but only 2 words move.
  if (length < 0 || length > max_bus_data_length()) return ruapi_error_invalid_parameter;
  if (length > 0 && words == nullptr) return ruapi_error_null_argument;
  return 0;
}

common::bus_request_head make_head(std::uint32_t op, std::uint32_t register_offset, RU1394_ADDRESS address,
                                   int length) {
  return {op, register_offset, static_cast<std::uint32_t>(length), address.first_word, address.second_word, 0};
}

// The bus record: the head, then length zeroed data bytes.
std::unique_ptr<std::uint8_t[]> make_bus_record(const common::bus_request_head& head, int length) {
  // The () value-initialises every byte to zero, and nothrow yields null instead of throwing;
  // callers answer a null record with ruapi_error_no_memory.
  std::unique_ptr<std::uint8_t[]> record(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(head_size + length)]());
  if (record) std::memcpy(record.get(), &head, sizeof head);
  return record;
}

}  // namespace

int max_bus_data_length() {
  return std::numeric_limits<int>::max() - static_cast<int>(common::request_overhead) - head_size;
}

int bus_read(firewire_transport& transport, std::uint32_t op, std::uint32_t register_offset, RU1394_ADDRESS address,
             int length, void* words) {
  if (const int checked = check_bus_length(length, words); checked != 0) return checked;
  auto record = make_bus_record(make_head(op, register_offset, address, length), length);
  if (!record) return ruapi_error_no_memory;
  int returned = 0;
  const int result = transport.request(common::ctrl_1394_bus, record.get(), head_size + length, returned);
  // Answered words are copied back only on success; on failure words keeps its contents.
  if (result == 0) swap_words(record.get() + head_size, words, static_cast<std::size_t>(length / 4));
  return result;
}

int bus_write(firewire_transport& transport, std::uint32_t op, std::uint32_t register_offset,
              RU1394_ADDRESS address, int length, const void* words) {
  if (const int checked = check_bus_length(length, words); checked != 0) return checked;
  auto record = make_bus_record(make_head(op, register_offset, address, length), length);
  if (!record) return ruapi_error_no_memory;
  // Done after make_bus_record, so any bytes past the last whole word go out as zero.
  swap_words(words, record.get() + head_size, static_cast<std::size_t>(length / 4));
  int returned = 0;
  return transport.request(common::ctrl_1394_bus, record.get(), head_size + length, returned);
}

int bus_compare_swap(firewire_transport& transport, RU1394_ADDRESS address, std::uint32_t data,
                     std::uint32_t compare_value) {
  common::bus_compare_swap_request record{make_head(common::bus_op_compare_swap, 0, address, 4), 0};
  // Set after the head is made, and unlike data it is not byte-reversed.
  record.head.compare_value = compare_value;
  swap_words(&data, &record.data, 1);
  int returned = 0;
  return transport.request(common::ctrl_1394_bus, &record, sizeof record, returned);
}

int check_avc_arguments(const avc_command& command, const void* response, int capacity) {
  if (command.length < 0 || command.length > static_cast<int>(common::avc_frame_bytes))
    return ruapi_error_invalid_parameter;
  if (command.length > 0 && command.bytes == nullptr) return ruapi_error_null_argument;
  if (capacity > 0 && response == nullptr) return ruapi_error_null_argument;
  return 0;
}

int avc_transaction(firewire_transport& transport, const avc_command& command, unsigned char& response_code,
                    void* response, int& response_length) {
  common::avc_request record{};
  record.first = static_cast<std::uint32_t>(command.first);
  record.second = command.second;
  record.third = command.third;
  if (command.length > 0) std::memcpy(record.frame, command.bytes, static_cast<std::size_t>(command.length));
  record.length = static_cast<std::uint32_t>(command.length);
  int returned = 0;
  if (const int sent = transport.request(common::ctrl_avc_command, &record, sizeof record, returned); sent != 0)
    return sent;

  // Read once, because each poll overwrites record.length with the answered length, and the loop
  // resets that field to this capacity before every poll.
  const int capacity = response_length;
  int result = 0;
  // budget counts the polls left, and every poll spends one. With no interim answer, the loop ends
  // after 80 busy or failing polls.
  for (int budget = first_poll_budget; budget > 0;) {
    --budget;
    record.length = static_cast<std::uint32_t>(capacity);
    result = transport.request(common::ctrl_avc_response, &record, sizeof record, returned);
    if (result == ruapi_error_busy) {
      transport.pause_ms(busy_pause_ms);
      continue;
    }
    if (result != 0) continue;
    if (record.response_code == common::avc_response_interim ||
        record.response_code == common::avc_response_in_transition) {
      // This replaces the remaining budget rather than adding to it: an interim answer on poll 50
      // leaves 200 more polls, not 230.
      budget = interim_poll_budget;
      continue;
    }
    const int answered = static_cast<int>(record.length);
    // For capacity 512 and an answered length of 300, 258 bytes are copied and response_length
    // becomes 300; a negative result is floored to 0.
    const int copied = std::max(0, std::min({capacity, answered, static_cast<int>(common::avc_frame_bytes)}));
    if (copied > 0) std::memcpy(response, record.frame, static_cast<std::size_t>(copied));
    response_code = record.response_code;
    response_length = answered;
    return 0;
  }
  // Reached only when the budget runs out after a busy or failing poll, because success returns
  // and an interim answer refills the budget, so this result is never 0.
  return result;
}

}  // namespace ruaudapi
