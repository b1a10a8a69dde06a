#pragma once
// A fuzz target's input read front to back: past its end every read answers
// zeros (a short input is a valid one), never beyond the bytes given.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_support {

struct fuzz_input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  bool more() const { return at < size; }
  std::size_t left() const { return size - at; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  // Little-endian; the bytes that are left, zero-filled.
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4 && at < size; ++i) v |= std::uint32_t{data[at++]} << (8 * i);
    return v;
  }
  // A length below `limit` + 1 from the input, then that many bytes (fewer
  // when the input ends).
  std::string text(std::size_t limit) {
    std::size_t n = u32() % (limit + 1);
    n = n < size - at ? n : size - at;
    std::string t(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return t;
  }
};

}  // namespace fuzz_support
