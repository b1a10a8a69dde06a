// The public GUIDs as the bytes that travel in records; a slip in one digit
// would make every range or property of that kind unknown to its peer.

#include <cstring>

#include <gtest/gtest.h>

#include "platform/ks/ks_records.h"

namespace {

struct guid_case {
  const char* name;
  ks::guid value;
  unsigned char bytes[16];
};

TEST(KsRecords, GuidsHaveTheirPublishedByteForm) {
  const guid_case cases[] = {
      {"audio major type", ks::dataformat_type_audio,
       {0x61, 0x75, 0x64, 0x73, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
      {"PCM subtype", ks::dataformat_subtype_pcm,
       {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
      {"audio category", ks::category_audio,
       {0x04, 0xAD, 0x94, 0x69, 0xEF, 0x93, 0xD0, 0x11, 0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}},
  };
  for (const guid_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::memcmp(&c.value, c.bytes, 16), 0);
  }
}

TEST(KsRecords, ExtensibleFormatsHaveTheSizesIntersectionAnswers) {
  // The wave-format form and the DirectSound form of a negotiated format.
  EXPECT_EQ(sizeof(ks::ks_data_format_wave_format_extensible), 104u);
  EXPECT_EQ(sizeof(ks::ks_data_format_dsound_extensible), 112u);
  EXPECT_EQ(offsetof(ks::ks_data_format_dsound_extensible, wave_format), 72u);
}

}  // namespace
