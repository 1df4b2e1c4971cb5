/*
 * Builds read errors of four kinds and renders them as text: one cause line, then one indented
 * line per context frame, in the order the frames were added.
 */
#include "vellmar/common/read_error.hpp"

#include <fmt/format.h>

namespace vellmar {

ReadError ReadError::unexpected_end(std::string_view text) {
  // End-of-input and input/output errors carry position 0, which cause_text never prints for them.
  return ReadError(ReadErrorKind::UnexpectedEnd, 0, std::string(text));
}

ReadError ReadError::io(std::string message) {
  return ReadError(ReadErrorKind::Io, 0, std::move(message));
}

ReadError ReadError::assertion(std::uint64_t position, std::string message) {
  return ReadError(ReadErrorKind::Assertion, position, std::move(message));
}

ReadError ReadError::custom(std::uint64_t position, std::string message) {
  return ReadError(ReadErrorKind::Custom, position, std::move(message));
}

void ReadError::add_frame(std::string message, const std::source_location& where) {
  frames_.push_back(ContextFrame{std::move(message), where.file_name(), where.line()});
}

std::string ReadError::cause_text() const {
  switch (kind_) {
    case ReadErrorKind::UnexpectedEnd:
    case ReadErrorKind::Io:
      return message_;
    case ReadErrorKind::Assertion:
      // Positions print as uppercase hex, so position 26 reads "assertion failed at 0x1A: ...".
      return fmt::format("assertion failed at 0x{:X}: {}", position_, message_);
    case ReadErrorKind::Custom:
      return fmt::format("{} at 0x{:X}", message_, position_);
  }
  // Reached only for a kind value outside the four enumerators.
  return message_;
}

std::string ReadError::to_string() const {
  std::string text = cause_text();
  for (const ContextFrame& frame : frames_) {
    text += fmt::format("\n  {} ({}:{})", frame.message, frame.file, frame.line);
  }
  return text;
}

}  // namespace vellmar
