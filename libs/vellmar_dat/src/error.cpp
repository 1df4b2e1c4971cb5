/*
 * Builds the error values of the data layer and turns them into text. An IoError comes from one of
 * three factories, each setting a kind, an OS code (zero when there is none) and a message; its
 * to_string returns only that message. A DatError holds one of several alternatives in a variant.
 * Its to_string picks the text through DisplayText according to the alternative held, and causes
 * exposes the text of the wrapped lower-level error for the alternatives that carry one.
 */
#include "vellmar/dat/error.hpp"

#include <fmt/format.h>

#include <cstring>

#include "vellmar/common/text.hpp"

namespace vellmar::dat {

IoError IoError::from_errno(int os_error) {
  // The Kind::Os error keeps the numeric OS code next to its strerror text, so callers get both
  // the number and a readable message.
  return IoError(Kind::Os, os_error, std::strerror(os_error));
}

IoError IoError::unexpected_eof() {
  return IoError(Kind::UnexpectedEof, 0, std::string(kFailedToFillWholeBuffer));
}

IoError IoError::other(std::string message) {
  return IoError(Kind::Other, 0, std::move(message));
}

std::string IoError::to_string() const {
  return message_;
}

namespace {

struct DisplayText {
  std::string operator()(const DatError::Io& e) const {
    return fmt::format("IO error: {}", e.error.to_string());
  }
  std::string operator()(const DatError::BinRead& e) const {
    return fmt::format("Binary read error: {}", e.error.to_string());
  }
  std::string operator()(const DatError::NotFound& e) const {
    // {:08X} pads the ID to eight upper-case hex digits, so ID 0x1A prints as 0000001A.
    return fmt::format("File ID {:08X} not found in provider", e.id);
  }
  std::string operator()(const DatError::DuplicateId& e) const {
    return fmt::format("Duplicate File ID {:08X} detected", e.id);
  }
  std::string operator()(const DatError::DuplicateNamespacedId& e) const {
    return fmt::format("Duplicate namespaced file {}:{:08X} detected", e.name_space, e.file_id);
  }
  std::string operator()(const DatError::InvalidMagic& e) const {
    return fmt::format("Invalid magic for format: {}", e.format);
  }
  std::string operator()(const DatError::UnsupportedVersion& e) const {
    return fmt::format("Unsupported version: {}", e.version);
  }
  std::string operator()(const DatError::InvalidNamespace& e) const {
    return fmt::format("Invalid namespace: {}", e.name_space);
  }
  std::string operator()(const DatError::Corruption& e) const {
    return fmt::format("Corruption detected: {}", e.detail);
  }
  std::string operator()(const DatError::DecompressionFailed& e) const {
    return fmt::format("Failed to recover compressed file {:08X}", e.id);
  }
  std::string operator()(const DatError::PathError& e) const {
    return fmt::format("Failed to open file at {}: {}", display_path(e.path), e.source.to_string());
  }
  std::string operator()(const DatError::Other& e) const {
    return fmt::format("Other error: {}", e.text);
  }
};

}  // namespace

std::string DatError::to_string() const {
  return std::visit(DisplayText{}, value_);
}

// Only Io, BinRead and PathError wrap another error. Each of them yields a one-element list with
// that inner error's text, and every other alternative yields an empty list.
std::vector<std::string> DatError::causes() const {
  if (const auto* io = get_if<Io>()) return {io->error.to_string()};
  if (const auto* bin = get_if<BinRead>()) return {bin->error.to_string()};
  if (const auto* path = get_if<PathError>()) return {path->source.to_string()};
  return {};
}

}  // namespace vellmar::dat
