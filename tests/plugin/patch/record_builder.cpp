/*
 * Packs patch records and bank files byte by byte, low byte first. Item blobs and the row table
 * make a graph block. record() places the assignment block before the graph, checksums that body
 * with zlib's crc32 and puts the 92-byte header in front. bank() joins records behind a size word.
 * rawRecord writes header fields exactly as given, so tests can also build records whose sizes or
 * checksum disagree with the body.
 */
#include "tests/plugin/patch/record_builder.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "tools/testmodules/test_module_kinds.h"

namespace recordtest {

void putU32(Bytes& out, std::uint32_t value) {
  // Lowest byte first: 0x01020304 is pushed as 04 03 02 01.
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
}
void putI32(Bytes& out, std::int32_t value) { putU32(out, static_cast<std::uint32_t>(value)); }
void putF32(Bytes& out, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  putU32(out, bits);
}
std::uint32_t getU32(const Bytes& bytes, std::size_t at) {
  // The top byte is widened to unsigned before its shift, so a byte of 0x80 or more does not shift
  // into the sign bit of int.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint32_t zlibCrc(const Bytes& bytes, std::size_t from, std::size_t length) {
  // The default length SIZE_MAX is cut to the bytes after from, so the CRC then runs to the end.
  length = std::min(length, bytes.size() - from);
  return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data() + from, static_cast<uInt>(length)));
}

Bytes blob(const Blob& data) {
  Bytes out;
  // Each name character becomes two bytes, the character and then a zero. The area is padded to
  // 640 bytes and followed by 32 floats: 640 + 128 = 768.
  for (char c : data.name) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  out.resize(640, 0);
  for (float v : data.values) putF32(out, v);
  return out;
}

Bytes graphBlock(const Graph& graph) {
  Bytes out;
  putU32(out, static_cast<std::uint32_t>(graph.items.size()));
  putF32(out, graph.level);
  // The third word is the row table's size in bytes, 24 for each row of six words, so two rows
  // give 48.
  putU32(out, static_cast<std::uint32_t>(24 * graph.rows.size()));
  for (const auto& row : graph.rows)
    for (std::int32_t v : row) putI32(out, v);
  for (const Item& item : graph.items) {
    if (!item.container) {
      putU32(out, 0);
      const Bytes b = blob(item.effect);
      out.insert(out.end(), b.begin(), b.end());
      continue;
    }
    // A container is tag 1, a zero word, three 768-byte part blobs with absent parts written as
    // empty blobs, and two zero words: 4 + 4 + 2304 + 8 = 2320 bytes.
    putU32(out, 1);
    putU32(out, 0);
    for (const auto& part : item.parts) {
      const Bytes b = blob(part.value_or(Blob{}));
      out.insert(out.end(), b.begin(), b.end());
    }
    putU32(out, 0);
    putU32(out, 0);
  }
  return out;
}

Bytes blankAssignBlock() {
  Bytes out;
  // Each controller is 16 zero bytes and five 24-byte records, 136 bytes in all. Nine of them make
  // 1224.
  for (int c = 0; c < 9; ++c) {
    out.resize(out.size() + 16, 0);
    for (int t = 0; t < 5; ++t)
      for (std::int32_t v : {-1, 0, 0, 52, -1, 0}) putI32(out, v);
  }
  return out;
}

Bytes rawRecord(const Header& header, const Bytes& body) {
  // The first 48 bytes hold the 44 magic characters and four zero bytes after them. The word
  // fields then start at offset 48.
  Bytes out(48, 0);
  const char magic[] = "YELT QOV       MACHINE PARAMETER VER0001    ";
  std::memcpy(out.data(), magic, 44);
  putU32(out, header.bodyLength);
  putU32(out, header.crc);
  Bytes name(24, 0);
  // Longer names are cut at 24 bytes and shorter ones are padded with zeros.
  std::memcpy(name.data(), header.name.data(), std::min<std::size_t>(24, header.name.size()));
  out.insert(out.end(), name.begin(), name.end());
  putU32(out, header.graphSize);
  putU32(out, header.assignSize);
  putI32(out, header.pickupStep);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes record(const std::string& name, std::int32_t pickupStep, const Bytes& assign, const Bytes& graph) {
  Bytes body = assign;
  body.insert(body.end(), graph.begin(), graph.end());
  // The blank record has 1224 + 2380 = 3604 body bytes after the 92-byte header, 3696 in all.
  const Header header{name, static_cast<std::uint32_t>(body.size()), zlibCrc(body),
                      static_cast<std::uint32_t>(graph.size()), static_cast<std::uint32_t>(assign.size()), pickupStep};
  return rawRecord(header, body);
}

Graph seriesGraph(const std::vector<Item>& items, float level) {
  Graph graph;
  graph.level = level;
  graph.items = items;
  const int n = static_cast<int>(items.size());
  // n items give n + 1 rows. Row r's first destination is r + 1, and the last row's is -1. Two
  // items give first entries 1, 2, -1.
  for (int r = 0; r <= n; ++r) graph.rows.push_back({r == n ? -1 : r + 1, 0, 0, 0, 0, 0});
  return graph;
}

Graph blankGraph(float level) { return seriesGraph({container(std::nullopt, std::nullopt, std::nullopt)}, level); }

Item effect(const std::string& name, std::array<float, 32> values) {
  Item item;
  item.effect = {name, values};
  return item;
}

Item container(std::optional<std::string> amp, std::optional<std::string> cabinet, std::optional<std::string> mic) {
  Item item;
  item.container = true;
  const std::optional<std::string> names[3] = {amp, cabinet, mic};
  for (int i = 0; i < 3; ++i)
    if (names[i]) item.parts[i] = Blob{*names[i], initialValues(*names[i])};
  return item;
}

std::array<float, 32> initialValues(const std::string& testModule) {
  std::array<float, 32> values{};
  const int row = testmodules::findKind(testModule);
  // A name outside the table keeps all 32 values zero.
  if (row < 0) return values;
  const testmodules::Kind& kind = testmodules::kKinds[row];
  // The count is clamped into 0..32 so that no table entry can index past the array. The first
  // three parameters take their own defaults, and later ones share one.
  const int params = std::clamp(kind.params, 0, static_cast<int>(values.size()));
  for (int i = 0; i < params; ++i) values[static_cast<std::size_t>(i)] = i < 3 ? kind.firstDefaults[static_cast<std::size_t>(i)] : kind.otherDefault;
  return values;
}

Bytes bank(const std::vector<Bytes>& records) {
  Bytes out(4, 0);
  for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  const std::uint32_t size = static_cast<std::uint32_t>(out.size());
  // The size word counts itself. One blank record gives 4 + 3696 = 3700, written low byte first
  // over the four zero bytes.
  for (int b = 0; b < 4; ++b) out[b] = static_cast<std::uint8_t>(size >> (8 * b));
  return out;
}

}  // namespace recordtest
