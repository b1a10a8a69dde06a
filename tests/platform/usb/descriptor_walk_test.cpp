// Bounded descriptor walking and the configuration helpers, on good and
// hostile sets.

#include <gtest/gtest.h>

#include "platform/usb/configuration_request.h"
#include "platform/usb/descriptor_walk.h"
#include "platform/usb/usb_descriptors.h"

namespace pu = platform::usb;

namespace {

// Configuration (9) + interface 0 alt 0 (9) + interface 1 alt 0 (9) + alt 1 (9) + endpoint (7).
std::vector<uint8_t> small_set() {
  // Each descriptor starts with its length byte and then its type byte. The configuration's total
  // at bytes 2 and 3 is 43, and the descriptors start at offsets 0, 9, 18, 27 and 36, so a clean
  // walk finds five.
  return {9, 2, 43, 0, 2, 1, 0, 0x80, 50,
          9, 4, 0, 0, 0, 1, 1, 0, 0,
          9, 4, 1, 0, 0, 1, 2, 0, 0,
          9, 4, 1, 1, 1, 1, 2, 0, 0,
          7, 5, 0x01, 1, 0x20, 0, 1};
}

// The walk is bounded by configuration_span, not by the vector's size, so a cut buffer or a bad
// total in byte 2 decides where counting stops.
size_t count_descriptors(const std::vector<uint8_t>& set, size_t buffer_length) {
  size_t span = pu::configuration_span(set.data(), buffer_length);
  pu::descriptor_walker walker(set.data(), set.data() + span);
  size_t n = 0;
  while (walker.next()) ++n;
  return n;
}

}  // namespace

// Worked cases: a total of 20 keeps bytes 0 to 17, but the 9-byte descriptor at 18 would end at
// 27, past 20, so the count is 2. A 30-byte buffer also admits the descriptor at 18 (ending at 27)
// but not the one at 27 (ending at 36), so the count is 3. An endpoint length of 9 at byte 36
// would end at 45, past 43, so the count is 4.
TEST(DescriptorWalk, StopsAtMalformedDescriptorsAndWrongTotals) {
  struct row {
    const char* name;
    size_t byte;  // SIZE_MAX: no change
    uint8_t value;
    size_t buffer_cut;  // 0: whole buffer
    size_t expected;
  };
  const row rows[] = {
      {"good set", SIZE_MAX, 0, 0, 5},
      {"zero length descriptor", 18, 0, 0, 2},
      {"length one", 18, 1, 0, 2},
      {"runs past the end", 36, 9, 0, 4},
      {"total too large is cut to the buffer", 2, 200, 0, 5},
      {"total too small ends early", 2, 20, 0, 2},
      {"buffer shorter than total", SIZE_MAX, 0, 30, 3},
      {"not a configuration descriptor", 1, 4, 0, 0},
      {"total below one descriptor", 2, 5, 0, 0},
  };
  for (const row& r : rows) {
    std::vector<uint8_t> set = small_set();
    if (r.byte != SIZE_MAX) set[r.byte] = r.value;
    // A buffer_cut of 0 offers all 43 bytes.
    size_t buffer = r.buffer_cut ? r.buffer_cut : set.size();
    EXPECT_EQ(count_descriptors(set, buffer), r.expected) << r.name;
  }
}

// After the start pointer come interface number, alternate setting, class, subclass and a last
// criterion, with -1 matching any value. The search begins at the third argument.
TEST(DescriptorWalk, ParseConfigurationDescriptorMatchesCriteriaFromStart) {
  std::vector<uint8_t> set = small_set();
  const uint8_t* base = set.data();
  EXPECT_EQ(pu::usbd_parse_configuration_descriptor_ex(base, set.size(), base, 1, 1, -1, -1, -1), base + 27);
  EXPECT_EQ(pu::usbd_parse_configuration_descriptor_ex(base, set.size(), base, -1, -1, 1, 2, -1), base + 18);
  // Starting past the first match finds the next one.
  EXPECT_EQ(pu::usbd_parse_configuration_descriptor_ex(base, set.size(), base + 19, -1, -1, 1, 2, -1), base + 27);
  // No interface 2 exists in the set, so nothing matches.
  EXPECT_EQ(pu::usbd_parse_configuration_descriptor_ex(base, set.size(), base, 2, -1, -1, -1, -1), nullptr);
  EXPECT_EQ(pu::usbd_parse_descriptors(base, set.size(), base, pu::descriptor_type_endpoint), base + 36);
  // An interface behind a zero-length descriptor is never reached.
  set[27] = 0;
  // The zero length sits on the very descriptor sought, so the search fails instead of landing on
  // it.
  EXPECT_EQ(pu::usbd_parse_configuration_descriptor_ex(set.data(), set.size(), set.data(), 1, 1, -1, -1, -1), nullptr);
}

// Each list entry names an interface descriptor in the set and receives a pointer to its slot in
// the request, and an all-empty entry ends the list. Pipe counts follow the descriptor's endpoint
// count: 0 for interface 0 and 1 for interface 1 alternate 1.
TEST(ConfigurationRequest, OneInterfaceEntryPerListedDescriptorWithItsPipeCount) {
  std::vector<uint8_t> set = small_set();
  pu::usbd_interface_list_entry list[] = {{set.data() + 9, nullptr}, {set.data() + 27, nullptr}, {}};
  auto request = pu::usbd_create_configuration_request_ex(set.data(), set.size(), list);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->urb.hdr.function, pu::urb_function_select_configuration);
  EXPECT_EQ(request->urb.hdr.length, sizeof(pu::urb_select_configuration));
  ASSERT_EQ(request->urb.interface_count, 2u);
  EXPECT_EQ(list[0].interface, &request->interfaces[0]);
  EXPECT_EQ(list[1].interface->interface_number, 1);
  EXPECT_EQ(list[1].interface->alternate_setting, 1);
  EXPECT_EQ(list[1].interface->number_of_pipes, 1u);
  EXPECT_EQ(list[0].interface->number_of_pipes, 0u);

  // Three lists produce no request: one with no entries, one pointing into the middle of the
  // endpoint (byte 40), and one pointing at the endpoint descriptor itself (byte 36).
  pu::usbd_interface_list_entry empty[] = {{}};
  EXPECT_FALSE(pu::usbd_create_configuration_request_ex(set.data(), set.size(), empty));
  pu::usbd_interface_list_entry outside[] = {{set.data() + 40, nullptr}, {}};
  EXPECT_FALSE(pu::usbd_create_configuration_request_ex(set.data(), set.size(), outside));
  pu::usbd_interface_list_entry not_interface[] = {{set.data() + 36, nullptr}, {}};
  EXPECT_FALSE(pu::usbd_create_configuration_request_ex(set.data(), set.size(), not_interface));
}
