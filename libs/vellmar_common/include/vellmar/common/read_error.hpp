#pragma once

#include <cstdint>
#include <expected>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace vellmar {

// The texts of the two end-of-data causes: fixed-width fields, and byte arrays read by a count.
inline constexpr std::string_view kFailedToFillWholeBuffer = "failed to fill whole buffer";
inline constexpr std::string_view kNotEnoughBytesInReader = "not enough bytes in reader";

enum class ReadErrorKind {
  UnexpectedEnd,  // the data ended before the field did
  Io,             // the operating system could not deliver the bytes
  Assertion,      // a stored value broke a rule of the format
  Custom,         // a reader's own failure, with its own message
};

// One step of the way out of nested records, innermost first.
struct ContextFrame {
  std::string message;
  std::string_view file;  // static storage: comes from std::source_location
  std::uint32_t line = 0;
};

// Why a record could not be read: one cause plus the context frames added on the way out.
class ReadError {
 public:
  static ReadError unexpected_end(std::string_view text = kFailedToFillWholeBuffer);
  // A read that the operating system refused, with its description.
  static ReadError io(std::string message);
  static ReadError assertion(std::uint64_t position, std::string message);
  static ReadError custom(std::uint64_t position, std::string message);

  ReadErrorKind kind() const { return kind_; }
  // The cause's own message ("failed to fill whole buffer", an assertion's text, ...).
  const std::string& message() const { return message_; }
  // Stream position of an assertion or custom error; 0 for end of data.
  std::uint64_t position() const { return position_; }
  const std::vector<ContextFrame>& frames() const { return frames_; }

  void add_frame(std::string message, const std::source_location& where);

  // The cause alone, as one line.
  std::string cause_text() const;
  // The cause followed by one line per frame, innermost first.
  std::string to_string() const;

 private:
  ReadError(ReadErrorKind kind, std::uint64_t position, std::string message)
      : kind_(kind), position_(position), message_(std::move(message)) {}

  ReadErrorKind kind_;
  std::uint64_t position_;
  std::string message_;
  std::vector<ContextFrame> frames_;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

}  // namespace vellmar
