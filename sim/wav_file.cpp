#include "sim/wav_file.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "sim/sample_codec.h"

namespace sim {

namespace {
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
constexpr uint16_t format_pcm = 1;
constexpr uint16_t format_extensible = 0xFFFE;
}  // namespace

bool parse_wav(const uint8_t* data, size_t size, wav_data& out) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) return false;
  uint16_t bits = 0;
  bool have_format = false;
  size_t at = 12;
  while (at + 8 <= size) {
    const uint8_t* chunk = data + at;
    size_t length = le32(chunk + 4);
    size_t body = at + 8;
    if (length > size - body) length = size - body;  // a cut file keeps what it has
    if (std::memcmp(chunk, "fmt ", 4) == 0 && length >= 16) {
      uint16_t tag = le16(data + body);
      out.channels = le16(data + body + 2);
      out.rate = le32(data + body + 4);
      bits = le16(data + body + 14);
      have_format = (tag == format_pcm || tag == format_extensible) && out.channels > 0 &&
                    (bits == 16 || bits == 24 || bits == 32);
    } else if (std::memcmp(chunk, "data", 4) == 0 && have_format) {
      size_t sample_bytes = bits / 8;
      size_t count = length / sample_bytes / out.channels * out.channels;
      out.samples.resize(count);
      for (size_t i = 0; i < count; ++i) {
        out.samples[i] = decode_sample(data + body + i * sample_bytes, static_cast<unsigned>(sample_bytes));
      }
      return true;
    }
    at = body + length + (length & 1);
  }
  return false;
}

bool load_wav(const std::filesystem::path& path, wav_data& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return parse_wav(bytes.data(), bytes.size(), out);
}

}  // namespace sim
