#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "vellmar/dat/utils.hpp"

namespace vellmar::dat {

namespace {

// The most output a token stream of `length` bytes can produce: a group of one control byte
// and eight back-references (17 bytes) yields 8 x 17 bytes, so never more than 9 per byte.
std::uint64_t most_output_of(std::size_t length) {
  return std::uint64_t{length} * 9 + 17;
}

// A group is a control byte and at most eight 2-byte items; it yields at most 8 x 17 bytes. Its
// fixed-size moves reach past what they keep: a literal after seven references reads 17 bytes
// from 15 bytes in (32 in all); a 17-byte item after seven others writes 24 bytes in 8-byte moves.
constexpr std::size_t kMostGroupRead = 1 + 7 * 2 + 17;
constexpr std::size_t kMostGroupWrite = 7 * 17 + 24;

// Appends `length` bytes copied from `distance` bytes back, one at a time in effect, so that
// an overlapping copy repeats what it produces and a distance past the start reads from 0.
inline void copy_back(std::uint8_t* out, std::size_t& produced, std::size_t distance,
                      std::size_t length) {
  if (distance <= produced && distance >= length) {
    std::memcpy(out + produced, out + produced - distance, length);
    produced += length;
    return;
  }
  for (std::size_t k = 0; k < length; ++k, ++produced) {
    out[produced] = out[produced >= distance ? produced - distance : 0];
  }
}

// A back-reference that overlaps its own output (distance below 17 but at least `Step`), copied
// in `Step`-byte moves: each move reads only bytes that are already final, so the result is the
// byte-at-a-time copy's. The moves may write up to 17 + Step bytes; the caller has the room.
template <std::size_t Step>
inline void copy_overlapping(std::uint8_t* out, std::size_t& produced, std::size_t distance,
                             std::size_t length) {
  for (std::size_t k = 0; k < length; k += Step)
    std::memcpy(out + produced + k, out + produced - distance + k, Step);
  produced += length;
}

// A back-reference that may reach bytes it makes itself, or bytes before the output's start.
inline void copy_near(std::uint8_t* out, std::size_t& produced, std::size_t distance,
                      std::size_t length) {
  if (distance <= produced && distance >= 8) {
    copy_overlapping<8>(out, produced, distance, length);
  } else if (distance <= produced && distance >= 4) {
    copy_overlapping<4>(out, produced, distance, length);
  } else if (distance <= produced && distance >= 2) {
    copy_overlapping<2>(out, produced, distance, length);
  } else if (distance == 1) {
    std::memset(out + produced, out[produced - 1], length);  // a run of one byte
    produced += length;
  } else {
    copy_back(out, produced, distance, length);
  }
}

// Decodes one whole group at `in[i]`, with the caller's guarantee that the group's bytes are
// all there and its output fits. Returns false where the stream ends inside the group (a zero
// distance, or a back-reference with no output before it); `i` and `produced` then stand where
// the item-by-item decoder would have stopped.
inline bool decode_group(const std::uint8_t* in, std::size_t& i, std::uint8_t* out,
                         std::size_t& produced) {
  const unsigned control = in[i++];
  if (control == 0) {  // eight literals, the common case of incompressible stretches
    std::memcpy(out + produced, in + i, 8);
    produced += 8;
    i += 8;
    return true;
  }
  for (unsigned mask = 0x80; mask != 0; mask >>= 1) {
    const bool is_reference = (control & mask) != 0;
    const std::size_t distance = in[i] | ((in[i + 1] & 0xF0u) << 4);
    if (is_reference && (distance == 0 || produced == 0)) return false;
    const std::size_t length = is_reference ? (in[i + 1] & 0x0Fu) + 2 : 1;
    if (is_reference && (distance < 17 || distance > produced)) {
      i += 2;
      copy_near(out, produced, distance, length);
      continue;
    }
    // A literal, or a reference that reaches none of its own bytes: one fixed 17-byte move, from
    // the input or from the output, of which `length` bytes are kept. Literals and references
    // take the same path, so their mix costs no mispredicted branches.
    const std::uint8_t* from = is_reference ? out + produced - distance : in + i;
    std::memcpy(out + produced, from, 17);
    produced += length;
    i += is_reference ? 2 : 1;
  }
  return true;
}

}  // namespace

// The stream is a 4-byte output length S, then groups of one control byte (items from bit 7
// down) and up to eight items: a literal byte, or a 2-byte back-reference of a 12-bit distance
// and a length of 2 to 17. Decoding stops quietly at the first item that cannot be completed.
// The output's room is had once, up front; when it cannot be had, that is the one failure.
DatResult<ByteBuffer> decompress_lrs(std::span<const std::uint8_t> stored) {
  const auto no_room = [](std::size_t bytes) {
    return std::unexpected(
        IoError::other(fmt::format("cannot reserve {} bytes for the decompressed data", bytes)));
  };
  if (stored.size() < 4) {
    try {
      return ByteBuffer(stored.begin(), stored.end());
    } catch (const std::bad_alloc&) {
      return no_room(stored.size());
    }
  }
  std::uint32_t claimed = 0;
  std::memcpy(&claimed, stored.data(), sizeof(claimed));
  const std::span<const std::uint8_t> tokens = stored.subspan(4);
  if (claimed == 0 || tokens.empty()) return ByteBuffer{};

  // S comes from the data: room beyond what the tokens can expand to would never be used. The
  // room is left unset: every byte kept is written before it is read (the fixed-size moves
  // read only bytes already produced, and what they write past the end is cut off below).
  const auto limit =
      static_cast<std::size_t>(std::min<std::uint64_t>(claimed, most_output_of(tokens.size())));
  ByteBuffer output;
  try {
    output.resize(limit);
  } catch (const std::bad_alloc&) {
    return no_room(limit);
  }
  std::uint8_t* out = output.data();
  const std::uint8_t* in = tokens.data();
  const std::size_t in_size = tokens.size();

  std::size_t produced = 0;
  std::size_t i = 0;
  unsigned mask = 0;
  unsigned control = 0;
  while (true) {
    if (mask == 0) {
      // A whole group far from both ends needs none of the per-item end checks.
      if (i + kMostGroupRead <= in_size && produced + kMostGroupWrite <= limit) {
        if (!decode_group(in, i, out, produced)) break;
        if (i >= in_size) break;
        continue;
      }
      control = in[i++];
      mask = 0x80;
    }
    if ((control & mask) != 0) {
      if (i + 1 >= in_size) break;
      const std::size_t distance = in[i] | ((in[i + 1] & 0xF0u) << 4);
      if (distance == 0) break;
      // With no output yet there is nothing to copy from; the stream is taken to end here
      // rather than to invent bytes.
      if (produced == 0) break;
      const std::size_t length = std::min<std::size_t>((in[i + 1] & 0x0Fu) + 2, limit - produced);
      i += 2;
      copy_back(out, produced, distance, length);
    } else {
      if (i >= in_size) break;
      out[produced++] = in[i++];
    }
    if (produced == limit) break;
    mask >>= 1;
    if (i >= in_size) break;
  }
  output.resize(produced);
  // A stream that ends early leaves room unused; a copy to the exact size that cannot be had
  // keeps the room instead of failing.
  try {
    output.shrink_to_fit();
  } catch (const std::bad_alloc&) {
  }
  return output;
}

}  // namespace vellmar::dat
