/*
 * Decodes setup models from one cursor. It reads the id, the flags and a part count, then the part
 * list and any part values or part vectors the flags ask for. Next come two keyed location tables
 * and a keyed placement table, then cylinder spheres, spheres, fixed scalars, two single spheres,
 * a keyed light table and fixed trailing values. The part count sets the length of the part-level
 * lists and the number of frames in every placement. Each placement ends with animation hooks,
 * whose payload length comes from a per-type table plus padding to four bytes.
 */
#include "vellmar/dat/file_type/setup_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "../value_lists.hpp"
#include "vellmar/dat/ids.hpp"

namespace vellmar::dat {

namespace {

// Stored size of one frame, used as the per-frame minimum when reserving frame lists and
// placements.
constexpr std::size_t kStoredFrame = 28;
constexpr std::size_t kStoredHookHeader = 8;  // hook_type and header_word

// Room for at most as many elements as the remaining bytes can hold.
std::size_t reservable(RecordReader& r, std::uint64_t count, std::uint64_t min_size) {
  // Dividing by at least 1 keeps a zero minimum size from dividing by zero; with 100 bytes left
  // and a 36-byte minimum, room for 2 elements is reserved even if the count says a million.
  const std::uint64_t fits = r.cursor().remaining() / std::max<std::uint64_t>(min_size, 1);
  return static_cast<std::size_t>(std::min(count, fits));
}

// `count` entries of a 32-bit key followed by a value; a repeated key keeps the later value.
template <class Reader>
KeyedTable<std::uint32_t, read_value_t<Reader>> read_keyed(RecordReader& r, std::uint32_t count,
                                                           Reader&& value_reader,
                                                           std::uint64_t min_value_size) {
  using Value = read_value_t<Reader>;
  std::vector<std::pair<std::uint32_t, Value>> entries;
  // Each entry takes at least the key plus the value's minimum, so a corrupt count reserves no
  // more than the remaining bytes could hold.
  entries.reserve(reservable(r, count, sizeof(std::uint32_t) + min_value_size));
  // The loop stops at the first failed read instead of running out the declared count.
  for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
    const std::uint32_t key = r.read(&ByteCursor::read_u32);
    Value value = r.read(value_reader);
    // An entry is kept only when both its key and its value were read.
    if (r.ok()) entries.emplace_back(key, std::move(value));
  }
  // On any failure the partial entries are dropped and an empty table is returned; the error stays
  // recorded in the reader.
  if (!r.ok()) return {};
  return KeyedTable<std::uint32_t, Value>(std::move(entries));
}

// The body bytes and the padding after them, for a hook whose header has just been read.
ReadResult<std::vector<std::uint8_t>> read_hook_payload(ByteCursor& cursor,
                                                        std::uint32_t hook_type) {
  // The caller has already refused types above kMaxType, so the table lookup always yields a size
  // here.
  std::size_t body = *animation_hook_body_size(hook_type);
  if (hook_type == 5) {
    // One byte, a word, and a second word when bit 15 of the first is set.
    if (cursor.remaining() < 3) return std::unexpected(ReadError::unexpected_end());
    // Peeks without moving the cursor: at[0] is the byte, and at[1..2] is the little-endian word.
    const auto* at = cursor.bytes().data() + cursor.position();
    const std::uint16_t word = static_cast<std::uint16_t>(at[1] | (at[2] << 8));
    // For example the bytes 07 00 80 give the word 0x8000, so the body is 5 bytes; 07 34 12 give
    // 0x1234 and leave it at 3.
    if ((word & 0x8000) != 0) body = 5;
  }
  // The header is 8 bytes, so the hook's length is a multiple of 4 once the body's is.
  const std::size_t padding = (4 - body % 4) % 4;
  return detail::read_value_list<std::vector<std::uint8_t>>(cursor, body + padding);
}

ReadResult<AnimationHook> read_hook(ByteCursor& cursor) {
  return cursor.unframed<AnimationHook>([](RecordReader& r) {
    AnimationHook hook;
    hook.hook_type = r.read(&ByteCursor::read_u32);
    hook.header_word = r.read(&ByteCursor::read_u32);
    if (!r.ok()) return hook;
    // A type beyond the size table has no known body length, so the hook fails at the position
    // just after its header.
    if (hook.hook_type > AnimationHook::kMaxType) {
      r.fail(ReadError::custom(
          r.cursor().position(),
          fmt::format("Unsupported AnimationHook type: 0x{:08X}", hook.hook_type)));
      return hook;
    }
    // The lambda binds the hook type so the payload reader can be called with the cursor alone.
    hook.payload = r.read([&](ByteCursor& c) { return read_hook_payload(c, hook.hook_type); });
    return hook;
  });
}

// Binds the part count so read_keyed can call the placement reader with only a cursor.
auto placement(std::uint32_t part_count) {
  return [part_count](ByteCursor& cursor) { return PlacementType::read(cursor, part_count); };
}

}  // namespace

std::optional<std::size_t> animation_hook_body_size(std::uint32_t hook_type) {
  // Indexed by hook type; type 5 holds its minimum.
  static constexpr std::array<std::uint8_t, AnimationHook::kMaxType + 1> kBodySize = {
      0,   // 0
      4,   // 1
      4,   // 2
      28,  // 3
      0,   // 4
      3,   // 5: 3 or 5
      4,   // 6
      16,  // 7
      12,  // 8
      16,  // 9
      12,  // 10
      16,  // 11
      8,   // 12
      40,  // 13
      4,   // 14
      4,   // 15
      4,   // 16
      0,   // 17
      4,   // 18
      8,   // 19
      12,  // 20
      16,  // 21
      12,  // 22
      8,   // 23
      12,  // 24
      4,   // 25
      40,  // 26
  };
  // Types past the table give nullopt, which tells callers the type is unsupported.
  if (hook_type > AnimationHook::kMaxType) return std::nullopt;
  return kBodySize[hook_type];
}

ReadResult<LocationType> LocationType::read(ByteCursor& cursor) {
  return cursor.record<LocationType>("LocationType", [](RecordReader& r) {
    return LocationType{.part_id = r.field("part_id", &ByteCursor::read_u32),
                        .frame = r.field("frame", Frame::read)};
  });
}

ReadResult<CylSphere> CylSphere::read(ByteCursor& cursor) {
  return cursor.record<CylSphere>("CylSphere", [](RecordReader& r) {
    return CylSphere{.origin = r.field("origin", Vector3::read),
                     .radius = r.field("radius", &ByteCursor::read_f32),
                     .height = r.field("height", &ByteCursor::read_f32)};
  });
}

ReadResult<LightInfo> LightInfo::read(ByteCursor& cursor) {
  return cursor.record<LightInfo>("LightInfo", [](RecordReader& r) {
    return LightInfo{.viewer_space_location = r.field("viewer_space_location", Frame::read),
                     .color = r.field("color", &ByteCursor::read_u32),
                     .intensity = r.field("intensity", &ByteCursor::read_f32),
                     .falloff = r.field("falloff", &ByteCursor::read_f32),
                     .cone_angle = r.field("cone_angle", &ByteCursor::read_f32)};
  });
}

ReadResult<PlacementType> PlacementType::read(ByteCursor& cursor, std::uint32_t part_count) {
  return cursor.unframed<PlacementType>([part_count](RecordReader& r) {
    // One frame per part, then a hook count and the hooks; each hook is reserved at its 8-byte
    // header minimum.
    auto frames = r.read_list(part_count, detail::read_frame, kStoredFrame);
    const std::uint32_t hook_count = r.read(&ByteCursor::read_u32);
    auto hooks = r.read_list(hook_count, read_hook, kStoredHookHeader);
    return PlacementType{.frames = std::move(frames), .hooks = std::move(hooks)};
  });
}

ReadResult<SetupModel> SetupModel::unpack(std::span<const std::uint8_t> bytes) {
  ByteCursor cursor(bytes);
  return unpack(cursor);
}

ReadResult<SetupModel> SetupModel::unpack(ByteCursor& cursor) {
  return cursor.unframed<SetupModel>([](RecordReader& r) {
    SetupModel setup;
    setup.id = r.read(&ByteCursor::read_u32);
    setup.flags = r.read(&ByteCursor::read_u32);
    // This count sizes the part list, the optional part values and vectors, and the frame list of
    // every placement.
    const std::uint32_t part_count = r.read(&ByteCursor::read_u32);
    setup.parts = r.read(detail::value_list<std::vector<std::uint32_t>>(part_count));
    if ((setup.flags & kHasPartValues) != 0) {
      setup.part_values = r.read(detail::value_list<std::vector<std::uint32_t>>(part_count));
    }
    if ((setup.flags & kHasPartVectors) != 0) {
      setup.part_vectors = r.read_list(part_count, Vector3::read, sizeof(float) * 3);
    }
    // The key is counted inside read_keyed, so this covers only the part id and the 28-byte frame.
    constexpr std::uint64_t kStoredLocation = 4 + kStoredFrame;
    setup.locations_a =
        read_keyed(r, r.read(&ByteCursor::read_u32), LocationType::read, kStoredLocation);
    setup.locations_b =
        read_keyed(r, r.read(&ByteCursor::read_u32), LocationType::read, kStoredLocation);

    const std::int32_t placement_count = r.read(&ByteCursor::read_i32);
    // The r.ok() check keeps a count from a failed read from being reported as negative.
    if (r.ok() && placement_count < 0) {
      r.fail(
          ReadError::custom(r.cursor().position(),
                            fmt::format("SetupModel {} declared negative placement count {}",
                                        did_text(setup.id), placement_count)));
    }
    // Hook count plus one frame per part; with 3 parts the minimum placement is 4 + 3 × 28 = 88
    // bytes.
    const std::uint64_t min_placement = 4 + std::uint64_t{part_count} * kStoredFrame;
    // After a failure the count is clamped to 0, and read_keyed's loop reads nothing while the
    // reader has failed.
    setup.placements = read_keyed(r, static_cast<std::uint32_t>(std::max(placement_count, 0)),
                                  placement(part_count), min_placement);

    // A cylinder sphere is stored as a 12-byte origin plus two 4-byte floats, 20 bytes in all.
    setup.cyl_spheres = r.read_list(r.read(&ByteCursor::read_u32), CylSphere::read, 20);
    setup.spheres = r.read_list(r.read(&ByteCursor::read_u32), Sphere::read, 16);
    for (std::uint32_t& scalar : setup.scalars)
      scalar = r.read(&ByteCursor::read_u32);
    setup.sphere_a = r.read(Sphere::read);
    setup.sphere_b = r.read(Sphere::read);
    // A light is stored as a 28-byte frame, a 4-byte colour and three 4-byte floats, 44 bytes in
    // all.
    setup.lights = read_keyed(r, r.read(&ByteCursor::read_u32), LightInfo::read, 44);
    for (auto& trailing : setup.trailing_values) {
      const std::uint32_t value = r.read(&ByteCursor::read_u32);
      // A stored zero leaves the slot's existing value; only nonzero values overwrite it.
      if (value != 0) trailing = value;
    }
    return setup;
  });
}

}  // namespace vellmar::dat
