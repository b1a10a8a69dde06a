/*
 * Checks the product identity table and the helpers built from its entries.
 * product_identity_entry(n) returns a tagged word: wide text, text, number or a null pointer, or
 * nullptr for an index outside the table. The tests pin each text entry and show that the GUID
 * entries hold the same 16 bytes that guid_from_text yields. They also check that the
 * hardware-identity entry matches format_usb_hardware_id for the vendor and product numbers, and
 * that the supported-device and hardware-id lists hold one item each before their terminators. The
 * GUID tests fix the text-to-memory byte order that these checks rely on.
 */
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/guid.h"
#include "common/hardware_id.h"
#include "common/product_identity.h"

namespace {

using common::identity_word_kind;

TEST(ProductIdentity, TextEntriesHoldTheirFixedValues) {
  const std::pair<int, const char*> texts[] = {
      {1, "RUASIO"},
      {2, "ylm9p3audio.inf"},
      {3, "YLM9VP34EAudioSrv"},
      {5, "YELT M9v P3.4e Audio Driver"},
      {6, "YELT M9v P3.4e ASIO"},
      {7, "SOFTWARE\\ASIO\\YELT M9v P3.4e ASIO"},
      {8, "ylm9p3aso.dll"},
      {9, "ylm9p3ap.dll"},
      {10, "ylm9p3au.sys"},
      {11, "ylm9p3audio.cpl"},
      {12, "ylm9p3setup.exe"},
      {13, "ylm9p3tray.exe"},
      {14, "YELT M9v P3.4e Audio"},
      {15, "YELT M9v P3.4e Audio Driver Control Panel"},
      {16, "SOFTWARE\\Yelt\\AudioCPLM9vP34e"},
      {17, "ylm9p3audcp.exe"},
      {18, "ylm9p3coinst.dll"},
  };
  // Every listed index must hold narrow text with exactly this value; a wrong kind stops the row
  // before the text is read.
  for (const auto& [n, value] : texts) {
    const common::identity_word* word = common::product_identity_entry(n);
    ASSERT_NE(word, nullptr) << n;
    ASSERT_EQ(word->kind, identity_word_kind::text) << n;
    EXPECT_STREQ(word->text, value) << n;
  }
  // Entry 0 is the only wide-text entry checked; it is compared as UTF-16.
  const common::identity_word* wide = common::product_identity_entry(0);
  ASSERT_EQ(wide->kind, identity_word_kind::wide_text);
  EXPECT_EQ(std::u16string(wide->wide_text), u"RUASIO");
  // Index 34 yields nullptr, so lookups past the last checked entry return nothing.
  EXPECT_EQ(common::product_identity_entry(34), nullptr);
}

TEST(ProductIdentity, ChosenValuesFitTheirFields) {
  // Entry 4 is not pinned to a value, only to a length of 1 to 63 characters, the most a 64-byte
  // text field keeps with its NUL.
  const common::identity_word& notice = *common::product_identity_entry(4);
  ASSERT_EQ(notice.kind, identity_word_kind::text);
  EXPECT_GT(std::strlen(notice.text), 0u);
  EXPECT_LE(std::strlen(notice.text), 63u);

  const char* driver_id = common::product_identity_entry(28)->text;
  const char* client_id = common::product_identity_entry(29)->text;
  EXPECT_TRUE(common::is_guid_text(driver_id));
  EXPECT_TRUE(common::is_guid_text(client_id));
  // Entries 28 and 29 must both parse as GUID text and must differ from each other.
  EXPECT_STRNE(driver_id, client_id);
}

TEST(ProductIdentity, HardwareIdentityIsTheDeviceInfoTextOfTheSupportedIds) {
  const std::uint32_t vendor = common::product_identity_entry(23)->number;
  const std::uint32_t product = common::product_identity_entry(24)->number;
  char expected[64];
  // The expected text is "RURU-USBD-" followed by each number as eight zero-padded lower-case hex
  // digits and a hyphen between them.
  std::snprintf(expected, sizeof expected, "RURU-USBD-%08x-%08x", vendor, product);
  EXPECT_STREQ(common::product_identity_entry(26)->text, expected);

  char formatted[64];
  // The return value is the full length, 10 + 8 + 1 + 8 = 27 characters, not counting the NUL.
  EXPECT_EQ(common::format_usb_hardware_id(formatted, sizeof formatted, vendor, product), 27u);
  EXPECT_STREQ(formatted, expected);
}

TEST(ProductIdentity, HardwareIdentityFormatIsBoundedAndLowerCase) {
  char small[11];
  std::memset(small, 'x', sizeof small);
  // With an 11-byte buffer the function still returns 27, the length the whole text needs, but
  // writes only the first 10 characters and a NUL; the 'x' fill shows nothing is written past the
  // buffer.
  EXPECT_EQ(common::format_usb_hardware_id(small, sizeof small, 0xABCD, 0x12), 27u);
  EXPECT_STREQ(small, "RURU-USBD-");
  char full[64];
  common::format_usb_hardware_id(full, sizeof full, 0xABCD, 0xFFFFFFFF);
  // 0xABCD is padded to 0000abcd, and hex letters come out lower case.
  EXPECT_STREQ(full, "RURU-USBD-0000abcd-ffffffff");
}

TEST(ProductIdentity, ListsEndAtTheirTerminators) {
  // Entry 25 is the zero number that ends the numeric list, and entry 27 is the null pointer that
  // ends the text list.
  EXPECT_EQ(common::product_identity_entry(25)->number, 0u);
  EXPECT_EQ(common::product_identity_entry(27)->kind, identity_word_kind::null_pointer);

  std::vector<common::usb_device_id> devices;
  common::for_each_supported_device([&](common::usb_device_id id) { devices.push_back(id); });
  // Exactly one device is visited, and it is the supported vendor and product pair.
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].vendor_id, common::supported_usb_vendor_id);
  EXPECT_EQ(devices[0].product_id, common::supported_usb_product_id);

  std::vector<std::string> ids;
  common::for_each_compatible_hardware_id([&](const char* id) { ids.emplace_back(id); });
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], common::supported_hardware_id);
}

TEST(ProductIdentity, SupportedDeviceAndHardwareIdentityChecks) {
  const auto vendor = common::supported_usb_vendor_id;
  const auto product = common::supported_usb_product_id;
  EXPECT_TRUE(common::is_supported_device(vendor, product));
  // The check needs both numbers to match: the right vendor with the next product number is
  // refused.
  EXPECT_FALSE(common::is_supported_device(vendor, product + 1));
  EXPECT_FALSE(common::is_supported_device(0, 0));

  std::string id = common::supported_hardware_id;
  EXPECT_TRUE(common::is_compatible_hardware_id(id));
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Matching ignores letter case, since the upper-cased id is still accepted.
  EXPECT_TRUE(common::is_compatible_hardware_id(upper));
  // Matching needs the exact length: a trailing space, a dropped last character or the empty
  // string all fail.
  EXPECT_FALSE(common::is_compatible_hardware_id(id + " "));
  EXPECT_FALSE(common::is_compatible_hardware_id(id.substr(0, id.size() - 1)));
  EXPECT_FALSE(common::is_compatible_hardware_id(""));
}

TEST(Guid, TextReadsIntoTheStandardMemoryLayout) {
  const common::guid g = common::guid_from_text("00112233-4455-6677-8899-aAbBcCdDeEfF");
  // The first three groups are stored little-endian (00112233 becomes 33 22 11 00, and so on),
  // while the last eight bytes stay in text order. Mixed-case hex digits are accepted.
  const std::uint8_t expected[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                     0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(std::memcmp(&g, expected, 16), 0);
  // guid_words reads the 16 bytes as four little-endian 32-bit words. For example bytes 88 99 AA
  // BB give 0xBBAA9988.
  const auto words = common::guid_words(g);
  EXPECT_EQ(words[0], 0x00112233u);
  EXPECT_EQ(words[1], 0x66774455u);
  EXPECT_EQ(words[2], 0xBBAA9988u);
  EXPECT_EQ(words[3], 0xFFEEDDCCu);

  // Refused forms are the empty text, a last group one digit short, a non-hex digit, hyphens in
  // the wrong places, and braces around the text.
  for (const char* bad : {"", "00112233-4455-6677-8899-AABBCCDDEEF", "00112233-4455-6677-8899-AABBCCDDEEFG",
                          "0011223344556677-8899-AABBCCDDEEFF-", "{0112233-4455-6677-8899-AABBCCDDEEF}"})
    EXPECT_FALSE(common::is_guid_text(bad)) << bad;
}

// The 16 bytes that a table's four number words hold.
std::vector<std::uint8_t> entry_bytes(std::size_t first) {
  std::vector<std::uint8_t> bytes;
  // Each of the four number entries starting at first gives four bytes, low byte first, which
  // rebuilds the GUID's memory image.
  for (std::size_t n = first; n < first + 4; ++n) {
    const std::uint32_t word = common::product_identity_entry(n)->number;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
  }
  return bytes;
}

std::vector<std::uint8_t> guid_bytes(const common::guid& g) {
  std::vector<std::uint8_t> bytes(16);
  std::memcpy(bytes.data(), &g, 16);
  return bytes;
}

TEST(ProductIdentity, GuidEntriesHoldTheSixteenByteForms) {
  // Entries 30 to 33 hold the 16-byte form of the GUID whose text is entry 29, and entries 19 to
  // 22 hold package_guid.
  EXPECT_EQ(entry_bytes(30), guid_bytes(common::guid_from_text(common::product_identity_entry(29)->text)));
  EXPECT_EQ(entry_bytes(19), guid_bytes(common::package_guid));
  // Entries 23 to 25 (vendor, product and the zero terminator) are numbers as well, alongside the
  // two GUID runs.
  for (std::size_t n : {19, 20, 21, 22, 23, 24, 25, 30, 31, 32, 33})
    EXPECT_EQ(common::product_identity_entry(n)->kind, identity_word_kind::number) << n;
}

}  // namespace
