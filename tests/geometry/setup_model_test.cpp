/*
 * Tests SetupModel::unpack on records built field by field: id, flags and parts, optional per-part
 * values and vectors, two location tables, placements with one frame per part and their animation
 * hooks, then the cylinder, sphere, scalar, light and trailing sections. Flag 0x01 adds one u32
 * per part and 0x02 one three-float vector per part. Cases cover the flag-driven lists, hook body
 * sizes by type, the reader's own error messages and positions, repeated keys, truncation frames,
 * huge counts and an encoder round trip.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry_test_support.hpp"
#include "vellmar/dat/file_type/setup_model.hpp"
#include "vellmar/dat_write/byte_writer.hpp"
#include "vellmar/dat_write/geometry_records.hpp"

namespace vellmar::dat {
namespace {

using dat_write::ByteWriter;
using geometry_test::Bytes;
using geometry_test::frame_messages;

ByteWriter& frame(ByteWriter& out, float x) {
  // A frame is seven floats: an origin of (x, 0, 0) then 1, 0, 0, 0.
  return out.f32(x).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0);
}
ByteWriter& sphere(ByteWriter& out) {
  // Center at the origin, radius 1.
  return out.f32(0).f32(0).f32(0).f32(1);
}

// Everything after the placements: no cylinders or spheres, scalars, two spheres, no lights,
// and the trailing values.
ByteWriter& tail(ByteWriter& out, std::array<std::uint32_t, 5> trailing = {0, 1, 0, 0, 7}) {
  // Cylinder and sphere counts 0, then the four scalars 1 to 4.
  out.u32(0).u32(0).u32(1).u32(2).u32(3).u32(4);
  // Two spheres, then light count 0.
  sphere(sphere(out)).u32(0);
  for (std::uint32_t value : trailing)
    out.u32(value);
  return out;
}

// id, flags and parts, without per-part lists and locations.
ByteWriter start(std::uint32_t flags, std::vector<std::uint32_t> parts) {
  ByteWriter out;
  // The part count is stored, then one u32 id per part.
  out.u32(0x0200001A).u32(flags).u32(static_cast<std::uint32_t>(parts.size()));
  for (std::uint32_t part : parts)
    out.u32(part);
  return out;
}

TEST(SetupModel, FlagsDecideThePerPartLists) {
  struct Case {
    std::uint32_t flags;
    std::vector<std::uint32_t> parts;
  };
  // Flags 0x03 with no parts gives empty lists; repeated part ids are kept; 0xFFFFFFFC sets
  // neither low bit, so no per-part list is read.
  for (const Case& c : std::vector<Case>{{0x03, {}},
                                         {0x01, {0x01000001, 0x01000002}},
                                         {0x02, {0x01000001}},
                                         {0x03, {0x01000001, 0x01000001, 0x01000003}},
                                         {0xFFFFFFFC, {0x01000001}}}) {
    SCOPED_TRACE(c.flags);
    ByteWriter out = start(c.flags, c.parts);
    if ((c.flags & 0x01) != 0) {
      for (std::size_t i = 0; i < c.parts.size(); ++i)
        out.u32(static_cast<std::uint32_t>(40 + i));
    }
    if ((c.flags & 0x02) != 0) {
      for (std::size_t i = 0; i < c.parts.size(); ++i)
        out.f32(1).f32(2).f32(3);
    }
    out.u32(0).u32(0);     // no locations
    // Frames carry no count of their own: a placement holds exactly one per part.
    out.u32(1).u32(0x99);  // one placement with one frame per part
    for (std::size_t i = 0; i < c.parts.size(); ++i)
      frame(out, static_cast<float>(i));
    out.u32(0);  // no hooks
    tail(out);
    ByteCursor cursor(out.view());
    const auto setup = SetupModel::unpack(cursor);
    ASSERT_TRUE(setup.has_value()) << setup.error().to_string();
    EXPECT_EQ(cursor.remaining(), 0u);
    EXPECT_EQ(setup->parts, c.parts);
    EXPECT_EQ(setup->part_values.size(), (c.flags & 0x01) != 0 ? c.parts.size() : 0);
    EXPECT_EQ(setup->part_vectors.size(), (c.flags & 0x02) != 0 ? c.parts.size() : 0);
    ASSERT_NE(setup->placements.find(0x99), nullptr);
    EXPECT_EQ(setup->placements.find(0x99)->frames.size(), c.parts.size());
    EXPECT_EQ(setup->scalars, (std::array<std::uint32_t, 4>{1, 2, 3, 4}));
    // Trailing zeros come back as absent values, so only 1 and 7 are present.
    EXPECT_EQ(setup->trailing_values, (std::array<std::optional<std::uint32_t>, 5>{
                                          std::nullopt, 1u, std::nullopt, std::nullopt, 7u}));
  }
}

TEST(SetupModel, AnimationHooksTakeTheirBodyAndPadding) {
  struct Case {
    std::uint32_t type;
    Bytes body;  // as stored, padding included
  };
  // Types 0, 4 and 17 have no body and the other fixed types shown take 4 to 40 bytes. Type 5
  // varies and is padded to four bytes: a 3-byte body takes 1 padding byte, a 5-byte body 3, and
  // the payload keeps the padding.
  const std::vector<Case> cases = {
      {0, {}},
      {4, {}},
      {17, {}},
      {1, Bytes(4, 0x11)},
      {25, Bytes(4, 0x11)},
      {12, Bytes(8, 0x22)},
      {24, Bytes(12, 0x33)},
      {21, Bytes(16, 0x44)},
      {3, Bytes(28, 0x55)},
      {13, Bytes(40, 0x66)},
      {26, Bytes(40, 0x66)},
      {5, {0x07, 0x01, 0x00, 0xEE}},                          // 3-byte body, 1 padding byte
      {5, {0x07, 0x01, 0x80, 0x02, 0x00, 0xEE, 0xEE, 0xEE}},  // 5-byte body, 3 padding bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.body.size() << " bytes");
    ByteWriter out = start(0, {});
    out.u32(0).u32(0).u32(1).u32(3);  // one placement, key 3, no frames
    out.u32(2);                       // two hooks: the case, then a type-0 marker
    out.u32(c.type).u32(0xABCD).bytes(c.body);
    // The type-0 marker has only its header word, 0x5555.
    out.u32(0).u32(0x5555);
    tail(out);
    ByteCursor cursor(out.view());
    const auto setup = SetupModel::unpack(cursor);
    ASSERT_TRUE(setup.has_value()) << setup.error().to_string();
    EXPECT_EQ(cursor.remaining(), 0u);
    const PlacementType& placement = *setup->placements.find(3);
    ASSERT_EQ(placement.hooks.size(), 2u);
    // The payload equals the stored bytes, padding included.
    EXPECT_EQ(placement.hooks[0],
              (AnimationHook{.hook_type = c.type, .header_word = 0xABCD, .payload = c.body}));
    EXPECT_EQ(placement.hooks[1].header_word, 0x5555u);
  }
}

TEST(SetupModel, ItsOwnErrorsCarryExactMessages) {
  ByteWriter negative = start(0, {0x01000001});
  // Placement count -1 is read as signed and refused.
  negative.u32(0).u32(0).i32(-1);
  const std::size_t after_count = negative.size();
  tail(negative);
  ByteCursor c1(negative.view());
  const auto first = SetupModel::unpack(c1);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().kind(), ReadErrorKind::Custom);
  EXPECT_EQ(first.error().message(), "SetupModel 0x0200001A declared negative placement count -1");
  // The position is where the cursor stood once the count was read, before the tail.
  EXPECT_EQ(first.error().position(), after_count);
  EXPECT_TRUE(first.error().frames().empty());

  ByteWriter bad_hook = start(0, {});
  // No locations, one placement with key 0 and one hook of type 27 with header word 0; the error
  // position is right after that header word, before any body.
  bad_hook.u32(0).u32(0).u32(1).u32(0).u32(1).u32(27).u32(0);
  const std::size_t after_header = bad_hook.size();
  tail(bad_hook);
  ByteCursor c2(bad_hook.view());
  const auto second = SetupModel::unpack(c2);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind(), ReadErrorKind::Custom);
  // The type is printed as 8 hex digits.
  EXPECT_EQ(second.error().message(), "Unsupported AnimationHook type: 0x0000001B");
  EXPECT_EQ(second.error().position(), after_header);
}

TEST(SetupModel, RepeatedKeysKeepTheLaterEntry) {
  ByteWriter out = start(0, {0x01000001});
  // Two locations_a entries with key 5; the second, part id 20, replaces the first.
  out.u32(2);
  frame(out.u32(5).u32(10), 1);
  frame(out.u32(5).u32(20), 2);
  // locations_b is empty.
  out.u32(0);
  // Two placements with key 8, each with one frame and no hooks; the one with origin x 2 is kept.
  out.u32(2);
  frame(out.u32(8), 1).u32(0);
  frame(out.u32(8), 2).u32(0);
  tail(out);
  ByteCursor cursor(out.view());
  const auto setup = SetupModel::unpack(cursor);
  ASSERT_TRUE(setup.has_value());
  ASSERT_EQ(setup->locations_a.size(), 1u);
  EXPECT_EQ(setup->locations_a.find(5)->part_id, 20u);
  ASSERT_EQ(setup->placements.size(), 1u);
  EXPECT_EQ(setup->placements.find(8)->frames[0].origin.x, 2);
}

TEST(SetupModel, ShortDataFailsWithNestedFramesOnly) {
  struct Case {
    std::string name;
    Bytes bytes;
    std::vector<std::string> frames;
  };
  ByteWriter location = start(0, {});
  // One locations_a entry, key 0 and part id 7, with only x and y of its frame; the expected
  // frames list the innermost field first.
  location.u32(1).u32(0).u32(7).f32(0).f32(0);
  ByteWriter light = start(0, {});
  light.u32(0).u32(0).u32(0).u32(0).u32(0).u32(1).u32(2).u32(3).u32(4);
  // Two spheres and one light with key 0: its frame and three more values, then the cone angle
  // runs out.
  sphere(sphere(light)).u32(1).u32(0);
  frame(light, 0).u32(0xFFFFFFFF).f32(1).f32(1);
  ByteWriter cylinder = start(0, {});
  // One cylinder with only its first four floats, so height runs out.
  cylinder.u32(0).u32(0).u32(0).u32(1).f32(0).f32(0).f32(0).f32(1);
  ByteWriter trailing = start(0, {});
  // No locations or placements, then the tail with its last trailing value one byte short.
  tail(trailing.u32(0).u32(0).u32(0));
  Bytes short_trailing = trailing.take();
  short_trailing.resize(short_trailing.size() - 1);
  ByteWriter hook_body = start(0, {});
  // One placement, key 0, one hook of type 3 with header 0 and only 4 of its 28 body bytes; a
  // short hook body adds no frame.
  hook_body.u32(0).u32(0).u32(1).u32(0).u32(1).u32(3).u32(0).u32(1);
  // The parts case holds the id, flags 0, part count 2 and only one part id.
  const std::vector<Case> cases = {
      {"parts", Bytes{1, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 1}, {}},
      {"location frame",
       location.take(),
       {"While parsing field 'z' in Vector3", "While parsing field 'origin' in Frame",
        "While parsing field 'frame' in LocationType"}},
      {"light", light.take(), {"While parsing field 'cone_angle' in LightInfo"}},
      {"cylinder", cylinder.take(), {"While parsing field 'height' in CylSphere"}},
      {"trailing value", short_trailing, {}},
      {"hook body", hook_body.take(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteCursor cursor(c.bytes);
    const auto setup = SetupModel::unpack(cursor);
    ASSERT_FALSE(setup.has_value());
    EXPECT_EQ(setup.error().message(), "failed to fill whole buffer");
    // Only nested records add frames; SetupModel and its counts add none.
    EXPECT_EQ(frame_messages(setup.error()), c.frames);
  }
}

TEST(SetupModel, HugeCountsFailAtTheEndOfTheData) {
  // Each run makes one count huge: the part count, the locations_a count, the placement count
  // 0x7FFFFFFF and the hook count; the data ends soon after.
  for (int which = 0; which < 4; ++which) {
    SCOPED_TRACE(which);
    ByteWriter out;
    // Flags 3 ask for a part value and a part vector per part.
    out.u32(0x02000001).u32(3).u32(which == 0 ? 0xFFFFFFFF : 1).u32(0x01000001);
    if (which != 0) out.u32(0).f32(0).f32(0).f32(0);
    out.u32(which == 1 ? 0xFFFFFFFF : 0).u32(0);
    out.i32(which == 2 ? 0x7FFFFFFF : 1).u32(0);
    frame(out, 0).u32(which == 3 ? 0xFFFFFFFF : 0);
    ByteCursor cursor(out.view());
    EXPECT_FALSE(SetupModel::unpack(cursor).has_value());
  }
}

TEST(SetupModel, BuiltSetupRoundTrips) {
  // Three parts, one repeated; the per-part lists and placement frames must match this count.
  SetupModel setup = dat_write::make_setup_model(0x02000100, {0x01000001, 0x01000002, 0x01000001});
  setup.flags |= SetupModel::kHasPartVectors;
  // kHasPartVectors needs one vector per part, three here.
  setup.part_vectors = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  setup.locations_b.insert_or_assign(3, LocationType{.part_id = 2, .frame = {}});
  // Placement 9 carries one frame per part and a single type-13 hook with its 40-byte body, the
  // size the hook test gives that type.
  setup.placements.insert_or_assign(
      9, PlacementType{
             .frames = {{}, {}, {}},
             .hooks = {AnimationHook{.hook_type = 13, .header_word = 0, .payload = Bytes(40, 1)}}});
  const Bytes bytes = dat_write::encode_setup_model(setup);
  ByteCursor cursor(bytes);
  const auto read = SetupModel::unpack(cursor);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(cursor.remaining(), 0u);
  EXPECT_EQ(*read, setup);
}

}  // namespace
}  // namespace vellmar::dat
