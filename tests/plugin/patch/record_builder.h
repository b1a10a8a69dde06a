// Patch records and bank files built the way the stored format says, with
// packing of our own and zlib's crc32 as the checksum, never the product's
// writer: what the product writes and reads is compared against these.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace recordtest {

using Bytes = std::vector<std::uint8_t>;

void putU32(Bytes& out, std::uint32_t value);
void putI32(Bytes& out, std::int32_t value);
void putF32(Bytes& out, float value);
std::uint32_t getU32(const Bytes& bytes, std::size_t at);

struct Blob {
  std::string name;
  std::array<float, 32> values{};
};

struct Item {
  bool container = false;
  Blob effect;                    // an effect's blob
  std::optional<Blob> parts[3];   // a container's amplifier, cabinet, microphone
};

struct Graph {
  float level = 0.5f;
  // Rows 0..n: dstNode0, dstPin0, flag0, dstNode1, dstPin1, flag1 (-1 the output).
  std::vector<std::array<std::int32_t, 6>> rows;
  std::vector<Item> items;
};

// The item blob: 768 bytes.
Bytes blob(const Blob& data);
Bytes graphBlock(const Graph& graph);
// The blank assignment block: 9 controllers of 16 zero bytes and five
// records {-1, 0, 0, 52, -1, 0}.
Bytes blankAssignBlock();
// A whole record; the name is taken as bytes, cut at 24.
Bytes record(const std::string& name, std::int32_t pickupStep, const Bytes& assign, const Bytes& graph);
// A record whose header fields are given as they are (sizes, CRC).
struct Header {
  std::string name;
  std::uint32_t bodyLength;
  std::uint32_t crc;
  std::uint32_t graphSize;
  std::uint32_t assignSize;
  std::int32_t pickupStep = 0;
};
Bytes rawRecord(const Header& header, const Bytes& body);
std::uint32_t zlibCrc(const Bytes& bytes, std::size_t from = 0, std::size_t length = SIZE_MAX);

// The blank patch's graph: one empty container between input and output.
Graph blankGraph(float level = 0.5f);
// A chain of items in series: row r feeds row r+1, the last the output.
Graph seriesGraph(const std::vector<Item>& items, float level = 0.5f);
Item effect(const std::string& name, std::array<float, 32> values = {});
// A container's parts hold what a record saved from untouched parts holds:
// a test module's initial values for its parameters, zeros after them (and
// for a name outside the test family).
Item container(std::optional<std::string> amp, std::optional<std::string> cabinet, std::optional<std::string> mic);
std::array<float, 32> initialValues(const std::string& testModule);

// A bank file: size word, then the records back to back.
Bytes bank(const std::vector<Bytes>& records);

}  // namespace recordtest
