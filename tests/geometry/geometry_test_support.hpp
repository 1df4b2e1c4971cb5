/*
 * Shared test helpers: a byte-vector alias and a function that lists, in stored order, the message
 * of each context frame a ReadError carries.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vellmar/common/read_error.hpp"

namespace vellmar::geometry_test {

using Bytes = std::vector<std::uint8_t>;

inline std::vector<std::string> frame_messages(const ReadError& error) {
  std::vector<std::string> messages;
  for (const auto& frame : error.frames())
    messages.push_back(frame.message);
  return messages;
}

}  // namespace vellmar::geometry_test
