#include "vellmar/common/text.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

namespace vellmar {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Allowed range of the second byte of a sequence led by `lead`; the later ones are 80..BF.
struct LeadRule {
  int length = 0;  // 0: not a lead byte
  std::uint8_t second_min = 0x80;
  std::uint8_t second_max = 0xBF;
};

LeadRule rule_for(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {};
}

// The length of the valid UTF-8 sequence at the start of `bytes`, or 0 when it starts with a
// byte that begins none.
std::size_t utf8_sequence_length(std::string_view bytes) {
  const LeadRule rule = rule_for(static_cast<std::uint8_t>(bytes.front()));
  const auto length = static_cast<std::size_t>(rule.length);
  if (length == 0 || bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(bytes[i]);
    const std::uint8_t low = i == 1 ? rule.second_min : 0x80;
    const std::uint8_t high = i == 1 ? rule.second_max : 0xBF;
    if (next < low || next > high) return 0;
  }
  return length;
}

bool is_ascii_control(std::uint8_t byte) {
  return byte < 0x20 || byte == 0x7F;
}

// U+0080 to U+009F: a terminal may take U+009B as the start of an escape sequence.
bool is_c1_control(std::string_view sequence) {
  return sequence.size() == 2 && static_cast<std::uint8_t>(sequence[0]) == 0xC2 &&
         static_cast<std::uint8_t>(sequence[1]) < 0xA0;
}

void append_escaped(std::string& out, std::string_view bytes) {
  for (const char byte : bytes)
    out += fmt::format("\\x{:02x}", static_cast<std::uint8_t>(byte));
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto lead = static_cast<std::uint8_t>(text.front());
    if (lead < 0x80) {
      if (is_ascii_control(lead)) {
        append_escaped(out, text.substr(0, 1));
      } else {
        out += text.front();
      }
      text.remove_prefix(1);
      continue;
    }
    const std::size_t length = utf8_sequence_length(text);
    const std::string_view sequence = text.substr(0, std::max<std::size_t>(length, 1));
    if (length == 0 || is_c1_control(sequence)) {
      append_escaped(out, sequence);
    } else {
      out += sequence;
    }
    text.remove_prefix(sequence.size());
  }
  return out;
}

// Each maximal invalid subsequence becomes one U+FFFD, as the Unicode standard recommends.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    const LeadRule rule = rule_for(lead);
    if (rule.length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t valid = 1;
    while (valid < static_cast<std::size_t>(rule.length) && i + valid < bytes.size()) {
      const auto next = static_cast<std::uint8_t>(bytes[i + valid]);
      const std::uint8_t low = valid == 1 ? rule.second_min : 0x80;
      const std::uint8_t high = valid == 1 ? rule.second_max : 0xBF;
      if (next < low || next > high) break;
      ++valid;
    }
    if (valid == static_cast<std::size_t>(rule.length)) {
      out.append(bytes.substr(i, valid));
    } else {
      out += kReplacement;
    }
    i += valid;
  }
  return out;
}

}  // namespace vellmar
