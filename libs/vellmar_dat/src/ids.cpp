/*
 * Formats ids as hexadecimal text: eight uppercase digits for data ids and four for landblock
 * keys.
 */
#include "vellmar/dat/ids.hpp"

#include <fmt/format.h>

namespace vellmar::dat {

std::string did_text(std::uint32_t id) {
  // For example 0xABCD becomes "0x0000ABCD".
  return fmt::format("0x{:08X}", id);
}

std::string landblock_text(std::uint16_t key) {
  return fmt::format("0x{:04X}", key);
}

}  // namespace vellmar::dat
