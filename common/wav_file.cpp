/*
 * Converts between RIFF WAVE bytes and per-channel double samples. parseWav walks the chunks,
 * validates the format chunk through parseFormat, and decodes the first data chunk with
 * decodeSample; the format chunk must come first. encodeWavFloat32 assembles a 32-bit float file
 * from the put helpers, and the file functions wrap both with whole-file reads and writes.
 */
#include "common/wav_file.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace common {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::uint16_t kMaxChannels = 256;
// The GUID tail shared by the PCM and float subformats of an extensible chunk.
constexpr std::uint8_t kSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Little-endian reads, whatever the host's byte order.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Format {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bits = 0;
};

// p is the chunk body and size its declared length, already checked against the bytes left; the
// fields sit at offsets 0, 2, 4, 12 and 14, skipping the byte rate at 8.
bool parseFormat(const std::uint8_t* p, std::uint32_t size, Format& format, std::string& error) {
  if (size < 16) {
    error = "format chunk too short";
    return false;
  }
  format.tag = le16(p);
  format.channels = le16(p + 2);
  format.sampleRate = le32(p + 4);
  format.blockAlign = le16(p + 12);
  format.bits = le16(p + 14);
  if (format.tag == kFormatExtensible) {
    // An extensible chunk needs 40 bytes and an extension size of at least 22; the first two bytes
    // of its subformat GUID at offset 24 become the tag, which then faces the same checks.
    if (size < 40 || le16(p + 16) < 22) {
      error = "extensible format chunk too short";
      return false;
    }
    const std::uint8_t* guid = p + 24;
    if (std::memcmp(guid + 2, kSubformatTail, sizeof kSubformatTail) != 0) {
      error = "unsupported subformat";
      return false;
    }
    format.tag = le16(guid);
  }
  if (format.tag != kFormatPcm && format.tag != kFormatFloat) {
    error = "unsupported sample format";
    return false;
  }
  if (format.channels == 0 || format.channels > kMaxChannels) {
    error = "unsupported channel count";
    return false;
  }
  if (format.sampleRate == 0) {
    error = "sample rate is 0";
    return false;
  }
  const bool pcmBits = format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32;
  const bool floatBits = format.bits == 32 || format.bits == 64;
  if ((format.tag == kFormatPcm && !pcmBits) || (format.tag == kFormatFloat && !floatBits)) {
    error = "unsupported sample size";
    return false;
  }
  // This match keeps blockAlign nonzero for the frame division in parseWav and makes each frame
  // exactly blockAlign bytes; two 24-bit channels need 6.
  if (format.blockAlign != format.channels * (format.bits / 8)) {
    error = "block alignment does not match the format";
    return false;
  }
  return true;
}

double decodeSample(const std::uint8_t* p, const Format& format) {
  if (format.tag == kFormatFloat) {
    if (format.bits == 32) {
      float value;
      std::memcpy(&value, p, sizeof value);
      return value;
    }
    double value;
    std::memcpy(&value, p, sizeof value);
    return value;
  }
  switch (format.bits) {
    // 8-bit PCM is unsigned around 128: byte 0 reads -1.0 and byte 255 about 0.992.
    case 8: return (static_cast<int>(p[0]) - 128) / 128.0;
    case 16: return static_cast<std::int16_t>(le16(p)) / 32768.0;
    case 24: {
      // The three bytes fill the top of a 32-bit word, and the shift down by 8 extends the sign;
      // FF FF FF reads -1/8388608.
      std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                 static_cast<std::uint32_t>(p[1]) << 16 |
                                                 static_cast<std::uint32_t>(p[2]) << 24) >> 8;
      return v / 8388608.0;
    }
    default: return static_cast<std::int32_t>(le32(p)) / 2147483648.0;
  }
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void putTag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

bool parseWav(const std::uint8_t* data, std::size_t size, WavAudio& audio, std::string& error) {
  if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
    error = "not a RIFF WAVE file";
    return false;
  }
  Format format;
  bool haveFormat = false;
  std::size_t offset = 12;
  // offset never exceeds size here, so the subtraction cannot wrap.
  while (size - offset >= 8) {
    const std::uint8_t* chunk = data + offset;
    const std::uint32_t chunkSize = le32(chunk + 4);
    const std::size_t available = size - offset - 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // A format chunk longer than the bytes left ends the walk.
      if (chunkSize > available) break;
      if (!parseFormat(chunk + 8, chunkSize, format, error)) return false;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) {
        error = "data chunk before the format chunk";
        return false;
      }
      // Writers that stream sometimes leave the size too large: read what is there.
      const std::size_t bytes = chunkSize < available ? chunkSize : available;
      // A partial last frame is dropped: 1001 bytes at alignment 4 give 250 frames.
      const std::size_t frames = bytes / format.blockAlign;
      const std::size_t sampleBytes = format.bits / 8;
      audio.sampleRate = format.sampleRate;
      // Earlier contents of audio are replaced, and chunks after the first data chunk are never
      // read.
      audio.channels.assign(format.channels, std::vector<double>(frames));
      const std::uint8_t* p = chunk + 8;
      for (std::size_t frame = 0; frame < frames; ++frame)
        for (std::size_t c = 0; c < format.channels; ++c, p += sampleBytes)
          audio.channels[c][frame] = decodeSample(p, format);
      return true;
    }
    if (chunkSize > available) break;
    // Chunks are padded to even length, so a 7-byte chunk advances 16 bytes; a missing final pad
    // byte leaves offset past size and ends the walk.
    offset += 8 + static_cast<std::size_t>(chunkSize) + (chunkSize & 1u);
    if (offset > size) break;
  }
  error = haveFormat ? "no data chunk" : "no format chunk";
  return false;
}

bool readWavFile(const std::string& path, WavAudio& audio, std::string& error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  if (std::ferror(file.get())) {
    error = "cannot read " + path;
    return false;
  }
  return parseWav(bytes.data(), bytes.size(), audio, error);
}

bool encodeWavFloat32(const WavAudio& audio, std::vector<std::uint8_t>& bytes, std::string& error) {
  const std::size_t channels = audio.channels.size();
  const std::size_t frames = audio.frameCount();
  if (channels == 0 || channels > kMaxChannels || audio.sampleRate == 0) {
    error = "nothing to write";
    return false;
  }
  // Every channel must match the first channel's length because frames are interleaved.
  for (const auto& channel : audio.channels) {
    if (channel.size() != frames) {
      error = "channels differ in length";
      return false;
    }
  }
  const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames) * channels * 4;
  // Staying 64 below the 32-bit limit leaves room for the 50 header bytes added to the RIFF size.
  if (dataBytes > std::numeric_limits<std::uint32_t>::max() - 64) {
    error = "audio too long for a WAV file";
    return false;
  }
  bytes.clear();
  bytes.reserve(static_cast<std::size_t>(dataBytes) + 64);
  putTag(bytes, "RIFF");
  // Counts everything after this field: WAVE 4, the format chunk 26, the fact chunk 12, the data
  // header 8, then the samples.
  put32(bytes, static_cast<std::uint32_t>(4 + 26 + 12 + 8 + dataBytes));
  putTag(bytes, "WAVE");
  putTag(bytes, "fmt ");
  // 18 bytes: the 16-byte basic format plus the zero extension size written last.
  put32(bytes, 18);
  put16(bytes, kFormatFloat);
  put16(bytes, static_cast<std::uint16_t>(channels));
  put32(bytes, audio.sampleRate);
  put32(bytes, static_cast<std::uint32_t>(audio.sampleRate * channels * 4));
  put16(bytes, static_cast<std::uint16_t>(channels * 4));
  put16(bytes, 32);
  put16(bytes, 0);
  putTag(bytes, "fact");
  put32(bytes, 4);
  put32(bytes, static_cast<std::uint32_t>(frames));
  putTag(bytes, "data");
  put32(bytes, static_cast<std::uint32_t>(dataBytes));
  // Interleaved: for each frame, one float per channel in channel order, its bits written
  // little-endian.
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (const auto& channel : audio.channels) {
      const float value = static_cast<float>(channel[frame]);
      std::uint32_t word;
      std::memcpy(&word, &value, sizeof word);
      put32(bytes, word);
    }
  }
  return true;
}

bool writeWavFile(const std::string& path, const WavAudio& audio, std::string& error) {
  std::vector<std::uint8_t> bytes;
  // Encoding first means rejected audio never creates a file.
  if (!encodeWavFloat32(audio, bytes, error)) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot create " + path;
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing always releases the handle, and its result counts because buffered bytes may fail to
  // flush there.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace common
