#include "vellmar/dat_write/compress_lrs.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace vellmar::dat_write {

namespace {

constexpr std::size_t kMaxDistance = 0xFFF;  // 12 bits; 0 is the end mark
constexpr std::size_t kMinMatch = 3;         // two bytes of reference only pay from three
constexpr std::size_t kMaxMatch = 17;        // 4 bits of length, plus 2
constexpr unsigned kMostHashBits = 14;

// A table about the input's size: small entries, the common case, need no large one.
unsigned hash_bits_for(std::size_t size) {
  unsigned bits = 6;
  while (bits < kMostHashBits && (std::size_t{1} << bits) < size) ++bits;
  return bits;
}

std::uint32_t hash_of(const std::uint8_t* p, unsigned bits) {
  const std::uint32_t prefix = p[0] | (p[1] << 8) | (p[2] << 16);
  return (prefix * 2654435761u) >> (32 - bits);
}

// Collects items into groups of eight behind a control byte whose bits, from bit 7 down, mark
// back-references.
class TokenWriter {
 public:
  explicit TokenWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void literal(std::uint8_t byte) {
    open_item();
    out_.push_back(byte);
  }
  void reference(std::size_t distance, std::size_t length) {
    open_item();
    out_[control_at_] |= static_cast<std::uint8_t>(0x80u >> items_in_group_);
    out_.push_back(static_cast<std::uint8_t>(distance & 0xFF));
    out_.push_back(static_cast<std::uint8_t>(((distance >> 8) << 4) | (length - 2)));
  }
  void close_item() { ++items_in_group_; }

 private:
  void open_item() {
    if (items_in_group_ == 8) items_in_group_ = 0;
    if (items_in_group_ == 0) {
      control_at_ = out_.size();
      out_.push_back(0);
    }
  }

  std::vector<std::uint8_t>& out_;
  std::size_t control_at_ = 0;
  unsigned items_in_group_ = 8;
};

}  // namespace

std::vector<std::uint8_t> compress_lrs(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  out.reserve(4 + data.size() + data.size() / 8 + 1);
  const auto length = static_cast<std::uint32_t>(data.size());
  out.resize(4);
  std::memcpy(out.data(), &length, sizeof(length));

  // Last position + 1 of each hashed prefix; 0 means none yet.
  const unsigned bits = hash_bits_for(data.size());
  std::vector<std::uint32_t> heads(std::size_t{1} << bits, 0);
  TokenWriter tokens(out);
  const std::uint8_t* bytes = data.data();
  const std::size_t size = data.size();
  std::size_t pos = 0;
  while (pos < size) {
    std::size_t best_length = 0;
    std::size_t best_distance = 0;
    if (pos + kMinMatch <= size) {
      const std::uint32_t h = hash_of(bytes + pos, bits);
      const std::size_t candidate_plus_one = heads[h];
      heads[h] = static_cast<std::uint32_t>(pos + 1);
      if (candidate_plus_one != 0 && pos - (candidate_plus_one - 1) <= kMaxDistance) {
        const std::size_t candidate = candidate_plus_one - 1;
        const std::size_t most = std::min(kMaxMatch, size - pos);
        std::size_t n = 0;
        while (n < most && bytes[candidate + n] == bytes[pos + n])
          ++n;
        if (n >= kMinMatch) {
          best_length = n;
          best_distance = pos - candidate;
        }
      }
    }
    if (best_length != 0) {
      tokens.reference(best_distance, best_length);
      // Later matches may start inside this one.
      for (std::size_t k = pos + 1; k < pos + best_length && k + kMinMatch <= size; ++k) {
        heads[hash_of(bytes + k, bits)] = static_cast<std::uint32_t>(k + 1);
      }
      pos += best_length;
    } else {
      tokens.literal(bytes[pos]);
      ++pos;
    }
    tokens.close_item();
  }
  return out;
}

}  // namespace vellmar::dat_write
