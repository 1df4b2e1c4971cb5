#include "vellmar/common/text.hpp"

#include <cstdint>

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

}  // namespace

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
