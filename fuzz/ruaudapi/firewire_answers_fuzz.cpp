// libFuzzer target: the FireWire class's handling of a device's answers.
// A fake transport answers AV/C polls (any status, response code and
// answered length) and bus requests (any status, any bytes, any reported
// size) from the input; the target checks that nothing is written outside
// the caller's bounds and that the polling keeps to its budget.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/control_request.h"
#include "common/records.h"
#include "fuzz/support/fuzz_reached.h"
#include "ruaudapi/firewire_requests.h"

namespace {

// Bytes are read front to back; once they run out, byte() gives 0 and take() copies nothing, so a
// short input still drives every path.
class input {
 public:
  input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
  // Little-endian: the bytes 01 02 03 04 give 0x04030201, and any byte missing past the end counts
  // as 0.
  std::uint32_t word() {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= std::uint32_t{byte()} << (8 * i);
    return w;
  }
  std::size_t take(std::uint8_t* out, std::size_t wanted) {
    // Copies the smaller of the wanted count and the bytes left, so 10 bytes left and 300 wanted
    // copies 10 and returns 10.
    const std::size_t n = std::min(wanted, size_ - std::min(at_, size_));
    if (n > 0) std::memcpy(out, data_ + at_, n);
    at_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Aborting makes libFuzzer report the input as a crash.
void check(bool condition) {
  if (!condition) std::abort();
}

// Answers every request from the input; once it is used up, a general
// failure, so every transaction ends.
class fake_transport final : public ruaudapi::firewire_transport {
 public:
  explicit fake_transport(input& in) : in_(in) {}

  // The reported size is set before the end-of-input test, so even a failing answer reports any
  // size.
  int request(std::uint32_t number, void* record, int length, int& returned) override {
    returned = static_cast<int>(in_.word());
    if (in_.empty()) return 31;
    const std::uint8_t kind = in_.byte();
    // The kind byte's low two bits pick the status: 0 gives 0, 1 gives 170, 2 gives 31 and 3 gives
    // 122, so kind 6 answers 31.
    const int code = kind % 4 == 0 ? 0 : kind % 4 == 1 ? 170 : kind % 4 == 2 ? 31 : 122;
    if (number == common::ctrl_avc_response) {
      check(length == static_cast<int>(sizeof(common::avc_request)));
      auto* avc = static_cast<common::avc_request*>(record);
      // Each poll must arrive with the caller's capacity in the length, not the length an earlier
      // answer wrote there.
      check(avc->length == expected_capacity);
      ++polls;
      if (code == 0) {
        avc->response_code = in_.byte();
        avc->length = in_.word();
        // One input byte gives the frame count, 0 to 255.
        in_.take(avc->frame, in_.byte());
        const bool goes_on = avc->response_code == common::avc_response_interim ||
                             avc->response_code == common::avc_response_in_transition;
        // An interim or in-transition answer resets the count; any other answer, and any failing
        // status below, adds one.
        polls_since_interim = goes_on ? 0 : polls_since_interim + 1;
        if (goes_on) interim_seen = true;
      } else {
        ++polls_since_interim;
      }
      // The poll budget is 80 polls until an interim answer has been seen and 200 after one.
      check(polls_since_interim <= (interim_seen ? 200 : 80));
      last_answer = *avc;
    } else if (number == common::ctrl_1394_bus) {
      check(length == bus_record_length);
      // A successful bus answer fills only the bytes after the record's 24-byte head.
      if (code == 0) in_.take(static_cast<std::uint8_t*>(record) + 24, static_cast<std::size_t>(length - 24));
    }
    return code;
  }
  // Every pause between polls must be 5 ms.
  void pause_ms(std::uint32_t ms) override { check(ms == 5); }

  std::uint32_t expected_capacity = 0;
  int bus_record_length = 0;
  int polls = 0;
  int polls_since_interim = 0;
  bool interim_seen = false;
  // This is a copy of the record after the latest poll, which run_avc compares against what it got
  // back.
  common::avc_request last_answer{};

 private:
  input& in_;
};

// Buffers start filled with this byte, so any write past the part that may be written shows up.
constexpr std::uint8_t guard = 0xE5;

void run_avc(input& in) {
  std::uint8_t command[300];
  std::memset(command, 0x11, sizeof command);
  // The low 16 bits are read as signed and the remainder keeps their sign: 0xFFFF gives -1 and 300
  // gives 0, so the range is -299 to 299.
  const int length = static_cast<std::int16_t>(in.word() & 0xFFFF) % 300;
  int capacity = static_cast<std::int16_t>(in.word() & 0xFFFF) % 400;
  std::vector<std::uint8_t> response(512, guard);
  const ruaudapi::avc_command sent{0, 0, 0, command, length};
  const int checked = ruaudapi::check_avc_arguments(sent, response.data(), capacity);
  // The arguments are accepted exactly when the command length is 0 to 258; the capacity plays no
  // part in that.
  check((checked == 0) == (length >= 0 && length <= 258));
  if (checked != 0) return;
  fake_transport transport(in);
  transport.expected_capacity = static_cast<std::uint32_t>(capacity);
  // avc_transaction updates capacity by reference, so the value on entry is kept here.
  const int entry_capacity = capacity;
  unsigned char code = 0;
  const int result = ruaudapi::avc_transaction(transport, sent, code, response.data(), capacity);
  int copied = 0;
  if (result == 0) {
    const int answered = static_cast<int>(transport.last_answer.length);
    check(capacity == answered);
    check(code == transport.last_answer.response_code);
    // With capacity 100 and 300 bytes answered, 100 are copied; a negative capacity copies 0.
    copied = std::max(0, std::min({entry_capacity, answered, 258}));
    check(std::memcmp(response.data(), transport.last_answer.frame, static_cast<std::size_t>(copied)) == 0);
  } else {
    check(capacity == entry_capacity);
  }
  // This also holds on failure, where copied is 0 and the whole buffer must still be guard bytes.
  for (std::size_t i = static_cast<std::size_t>(copied); i < response.size(); ++i) check(response[i] == guard);
}

void run_bus(input& in, std::uint8_t mode) {
  // The length runs from -8 to 2039.
  const int length = static_cast<int>(in.word() % 2048) - 8;
  const RU1394_ADDRESS address{in.word(), in.word()};
  std::vector<std::uint8_t> words(2100, guard);
  fake_transport transport(in);
  transport.bus_record_length = length + 24;
  int result;
  if (mode == 1) {
    result = ruaudapi::bus_read(transport, common::bus_op_async_read, 0, address, length, words.data());
  } else if (mode == 2) {
    result = ruaudapi::bus_write(transport, common::bus_op_write_register, 4, address, length, words.data());
  } else {
    // A compare-swap record is 28 bytes; its result is not checked, so only the transport's own
    // checks apply.
    transport.bus_record_length = 28;
    const std::uint32_t data = in.word();
    const std::uint32_t compare_value = in.word();
    ruaudapi::bus_compare_swap(transport, address, data, compare_value);
    return;
  }
  if (length < 0) check(result == 87);
  // Only whole words of a successful read are written.
  const std::size_t written = mode == 1 && result == 0 ? static_cast<std::size_t>(length / 4) * 4 : 0;
  for (std::size_t i = written; i < words.size(); ++i) check(words[i] == guard);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in(data, size);
  const std::uint8_t mode = in.byte() % 4;
  // Mode 0 runs AV/C; modes 1 to 3 run the bus read, the write and the compare-swap.
  fuzz_support::reached();
  if (mode == 0)
    run_avc(in);
  else
    run_bus(in, mode);
  return 0;
}
