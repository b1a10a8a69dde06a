/*
 * Checks the two fixed-width text helpers against bounds and NUL handling. copy_text_in copies
 * into a 64-byte field, keeps at most 63 characters and fills every byte after them with NUL, and
 * reports whether the whole text fitted. copy_text_out reads a field up to its first NUL, or up to
 * the field's end when there is none. The last test shows how the two combine when a 64-character
 * text is written and read back.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/bounded_text.h"

namespace {

// Rows cover the empty text, texts just below, at and above the 63-character limit, and one far
// above it; only lengths up to 63 report a fit.
TEST(BoundedText, CopyInKeepsAtMostSixtyThreeCharactersAndANul) {
  struct row {
    std::size_t length;
    bool fits;
  };
  for (const row r : {row{0, true}, row{62, true}, row{63, true}, row{64, false}, row{200, false}}) {
    SCOPED_TRACE(r.length);
    char field[64];
    // Pre-filling with 'x' makes any byte the copy failed to overwrite show up in the NUL check
    // below.
    std::memset(field, 'x', sizeof field);
    const std::string text(r.length, 'a');
    EXPECT_EQ(common::copy_text_in(field, text), r.fits);
    // At most 63 characters are kept, so 200 gives 63 'a's and 62 gives 62.
    const std::size_t kept = r.length < 63 ? r.length : 63;
    EXPECT_EQ(std::string(field, kept), std::string(kept, 'a'));
    // Every byte from the kept length to the field's end must be NUL, not just the one terminator;
    // for length 0 that is all 64.
    for (std::size_t i = kept; i < sizeof field; ++i) ASSERT_EQ(field[i], '\0') << "byte " << i << " not zeroed";
  }
}

TEST(BoundedText, CopyInStopsAtAnEmbeddedNul) {
  char field[8];
  std::memset(field, 'x', sizeof field);
  // The view holds 5 bytes, but the copy ends at the NUL after "ab" and still reports a fit; the
  // other six bytes become NUL.
  EXPECT_TRUE(common::copy_text_in(field, std::string_view("ab\0cd", 5)));
  EXPECT_EQ(std::memcmp(field, "ab\0\0\0\0\0\0", 8), 0);
}

TEST(BoundedText, CopyOutStopsAtNulOrFieldEnd) {
  char field[64];
  std::memset(field, 'z', sizeof field);
  // With no NUL anywhere, the read stops at the field's end and returns all 64 bytes.
  EXPECT_EQ(common::copy_text_out(field), std::string(64, 'z'));  // a full field without NUL
  field[63] = '\0';
  EXPECT_EQ(common::copy_text_out(field), std::string(63, 'z'));
  field[3] = '\0';
  EXPECT_EQ(common::copy_text_out(field), "zzz");
}

TEST(BoundedText, FullFieldRoundTripsAsSixtyThreeCharacters) {
  char field[64];
  // A 64-character text does not fit, so only 63 are stored and the last byte becomes the
  // terminator.
  common::copy_text_in(field, std::string(64, 'q'));
  EXPECT_EQ(common::copy_text_out(field), std::string(63, 'q'));
}

}  // namespace
