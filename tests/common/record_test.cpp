/*
 * Tests the low-level reading helpers. It covers the packed-integer and counted-list readers and
 * the record readers that report a short read with one frame per enclosing field, innermost first,
 * then put the cursor back where the record began. It also covers ByteCursor's bounds behaviour
 * and the two text helpers: one makes arbitrary bytes valid UTF-8, the other escapes what a
 * terminal would act on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellmar/common/byte_cursor.hpp"
#include "vellmar/common/math.hpp"
#include "vellmar/common/text.hpp"
#include "vellmar/dat/graphics.hpp"
#include "vellmar/dat/utils.hpp"

namespace vellmar {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps only each frame's message, in the order the error holds them, so tests can compare the
// chain of field names without the source lines.
std::vector<std::string> frame_messages(const ReadError& error) {
  std::vector<std::string> messages;
  for (const auto& frame : error.frames()) messages.push_back(frame.message);
  return messages;
}

TEST(PackedInteger, ReadsEachForm) {
  struct Case {
    Bytes bytes;
    std::uint32_t value;
    std::size_t consumed;
  };
  // The top two bits of the first byte pick the form, as the cases show: below 0x80 is one byte;
  // 0x81 0x23 keeps the low six bits, so 0x01 << 8 | 0x23 = 0x123; 0xC1 0x02 0x04 0x03 gives
  // 0x0102 as the high half and 0x0304, stored low byte first, as the low half.
  const std::vector<Case> cases = {
      {{0x7F}, 0x7F, 1},
      {{0x80, 0x00}, 0, 2},
      {{0x81, 0x23}, 0x123, 2},
      {{0xBF, 0xFF}, 0x3FFF, 2},
      {{0xC0, 0x00, 0x00, 0x00}, 0, 4},
      {{0xC1, 0x02, 0x04, 0x03}, 0x01020304, 4},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0x3FFFFFFF, 4},
  };
  for (const Case& c : cases) {
    ByteCursor cursor(c.bytes);
    const auto value = dat::read_compressed_u32(cursor);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.value);
    EXPECT_EQ(cursor.position(), c.consumed);
  }
}

TEST(PackedInteger, ShortDataIsEndOfData) {
  // An empty buffer, a two-byte form with one byte, and a four-byte form with three all fail as
  // plain end of data, with no field frames.
  for (const Bytes& bytes : {Bytes{}, Bytes{0x81}, Bytes{0xC1, 0x02, 0x04}}) {
    ByteCursor cursor(bytes);
    const auto value = dat::read_compressed_u32(cursor);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().kind(), ReadErrorKind::UnexpectedEnd);
    EXPECT_EQ(value.error().message(), "failed to fill whole buffer");
    EXPECT_TRUE(value.error().frames().empty());
  }
}

TEST(CountedList, ReadsValuesOrFailsWhole) {
  const Bytes empty = {0x00};
  ByteCursor c0(empty);
  EXPECT_EQ(dat::read_smart_vec(c0).value(), std::vector<std::uint32_t>{});
  EXPECT_EQ(c0.position(), 1u);

  // Count 2, then the little-endian 32-bit values 1 and 2.
  const Bytes two = {0x02, 1, 0, 0, 0, 2, 0, 0, 0};
  ByteCursor c2(two);
  EXPECT_EQ(dat::read_smart_vec(c2).value(), (std::vector<std::uint32_t>{1, 2}));

  // The second value has one of its four bytes, so the whole list fails rather than returning the
  // first value.
  const Bytes short_list = {0x02, 1, 0, 0, 0, 2};
  ByteCursor cs(short_list);
  EXPECT_FALSE(dat::read_smart_vec(cs).has_value());

  // A count far beyond the data fails at the end of the data, not in a reservation.
  const Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0};
  ByteCursor ch(huge);
  EXPECT_FALSE(dat::read_smart_vec(ch).has_value());
}

TEST(DeclaredRecord, ShortFrameAddsFramesInnermostFirstAndRestoresCursor) {
  // Four bytes of padding, then 27 zero bytes: one short of what the Frame's last field, its
  // orientation's z, needs. The seek checks that the cursor goes back to 4, not to 0.
  Bytes bytes(4 + 27, 0);
  ByteCursor cursor(bytes);
  cursor.seek(4);
  const auto frame = dat::Frame::read(cursor);
  ASSERT_FALSE(frame.has_value());
  EXPECT_EQ(frame.error().message(), "failed to fill whole buffer");
  EXPECT_EQ(frame_messages(frame.error()),
            (std::vector<std::string>{"While parsing field 'z' in Quaternion",
                                      "While parsing field 'orientation' in Frame"}));
  EXPECT_EQ(cursor.position(), 4u);
  // A nonzero line shows the innermost frame records where in the reader it was raised.
  EXPECT_NE(frame.error().frames()[0].line, 0u);
}

TEST(DeclaredRecord, MathRecordsNameTheirFailingField) {
  struct Case {
    std::size_t available;
    std::vector<std::string> frames;
  };
  // Zero bytes fail at the normal's x; 8 bytes cover x and y but not z; 12 bytes cover the whole
  // normal, so only d fails and the frame names Plane alone.
  const std::vector<Case> planes = {
      {0, {"While parsing field 'x' in Vector3", "While parsing field 'normal' in Plane"}},
      {8, {"While parsing field 'z' in Vector3", "While parsing field 'normal' in Plane"}},
      {12, {"While parsing field 'd' in Plane"}},
  };
  for (const Case& c : planes) {
    Bytes bytes(c.available, 0);
    ByteCursor cursor(bytes);
    const auto plane = Plane::read(cursor);
    ASSERT_FALSE(plane.has_value());
    EXPECT_EQ(frame_messages(plane.error()), c.frames);
    EXPECT_EQ(cursor.position(), 0u);
  }
  // Fourteen bytes are enough for everything before the radius but not the radius itself, as the
  // single frame shows.
  Bytes sphere_bytes(14, 0);
  ByteCursor cursor(sphere_bytes);
  EXPECT_EQ(frame_messages(Sphere::read(cursor).error()),
            std::vector<std::string>{"While parsing field 'radius' in Sphere"});
}

TEST(DeclaredRecord, QuaternionStoresScalarFirst) {
  // The first four bytes are the little-endian IEEE float 1.0, which lands in the first member of
  // the Quaternion.
  const Bytes bytes = {0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ByteCursor cursor(bytes);
  EXPECT_EQ(Quaternion::read(cursor).value(), (Quaternion{1, 0, 0, 0}));
  EXPECT_EQ(cursor.position(), 16u);
}

TEST(ByteCursor, ByteArraysReportNotEnoughBytes) {
  const Bytes bytes = {1, 2, 3};
  ByteCursor cursor(bytes);
  // The read asks for more than the three bytes held, so it fails whole without moving the cursor,
  // and the three bytes can still be read after it.
  const auto four = cursor.read_bytes(4);
  ASSERT_FALSE(four.has_value());
  EXPECT_EQ(four.error().message(), "not enough bytes in reader");
  EXPECT_EQ(cursor.position(), 0u);
  EXPECT_EQ(cursor.read_bytes(3).value(), bytes);
}

TEST(ByteCursor, SkipMayPassTheEndAndOnlyLaterReadsFail) {
  const Bytes bytes = {1, 2};
  ByteCursor cursor(bytes);
  // Skipping past the end clamps what remains to zero instead of failing; the next read is what
  // reports the end.
  cursor.skip(4);
  EXPECT_EQ(cursor.remaining(), 0u);
  EXPECT_FALSE(cursor.read_u8().has_value());
}

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubsequence) {
  EXPECT_EQ(lossy_utf8("plain/ascii"), "plain/ascii");
  EXPECT_EQ(lossy_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // E2 82 begins a valid three-byte sequence and is cut short by 'x', so it becomes one
  // replacement character.
  EXPECT_EQ(lossy_utf8("\xE2\x82" "x"), "\xEF\xBF\xBD" "x");
  // F0 may not be followed by 0x80, so each byte is a maximal invalid subsequence of its own and
  // gets its own replacement.
  EXPECT_EQ(lossy_utf8("\xF0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// What a terminal would act on is shown escaped; printable text, letters beyond ASCII included,
// comes out as it went in.
TEST(Printable, EscapesControlCharactersAndBadBytesOnly) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"plain/ascii ~!", "plain/ascii ~!"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x99\x82", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x99\x82"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\tline\nreturn\r\x7f", "tab\\x09line\\x0areturn\\x0d\\x7f"},
      {"\xC2\x9B" "2J", "\\xc2\\x9b2J"},   // U+009B, the one-character escape sequence
      {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},       // U+00A0 is printable
      {"a\x9B" "b\xFF", "a\\x9bb\\xff"},    // not UTF-8
      {"\xE2\x82", "\\xe2\\x82"},           // cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(printable(c.text), c.shown);
  }
}

}  // namespace
}  // namespace vellmar
