#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "vellmar/common/read_error.hpp"

namespace vellmar::dat {

// An input/output failure: an operating-system error number, or the unexpected end of a file.
class IoError {
 public:
  static IoError from_errno(int os_error);
  static IoError unexpected_eof();
  // An input/output failure of our own making (for example a buffer that cannot be reserved).
  static IoError other(std::string message);

  int os_error() const { return os_error_; }  // 0 when not from the operating system
  bool is_unexpected_eof() const { return kind_ == Kind::UnexpectedEof; }
  std::string to_string() const;

 private:
  enum class Kind { Os, UnexpectedEof, Other };
  IoError(Kind kind, int os_error, std::string message)
      : kind_(kind), os_error_(os_error), message_(std::move(message)) {}

  Kind kind_;
  int os_error_;
  std::string message_;
};

// The error type of the archive and of the readers that report through it.
class DatError {
 public:
  struct Io {
    IoError error;
  };
  struct BinRead {
    ReadError error;
  };
  struct NotFound {
    std::uint32_t id;
  };
  struct DuplicateId {
    std::uint32_t id;
  };
  struct DuplicateNamespacedId {
    std::string name_space;
    std::uint32_t file_id;
  };
  struct InvalidMagic {
    std::string format;
  };
  struct UnsupportedVersion {
    std::uint32_t version;
  };
  struct InvalidNamespace {
    std::string name_space;
  };
  struct Corruption {
    std::string detail;
  };
  struct DecompressionFailed {
    std::uint32_t id;
  };
  struct PathError {
    std::filesystem::path path;
    IoError source;
  };
  struct Other {
    std::string text;
  };

  using Variant = std::variant<Io, BinRead, NotFound, DuplicateId, DuplicateNamespacedId,
                               InvalidMagic, UnsupportedVersion, InvalidNamespace, Corruption,
                               DecompressionFailed, PathError, Other>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  DatError(V&& value) : value_(std::forward<V>(value)) {}  // NOLINT: variants convert freely
  DatError(IoError error) : value_(Io{std::move(error)}) {}
  DatError(ReadError error) : value_(BinRead{std::move(error)}) {}

  const Variant& value() const { return value_; }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value_);
  }
  template <class V>
  const V* get_if() const {
    return std::get_if<V>(&value_);
  }

  // The displayed text, for example "File ID 0000FFFE not found in provider".
  std::string to_string() const;
  // The texts of the underlying causes, outermost first (empty when there are none).
  std::vector<std::string> causes() const;

 private:
  Variant value_;
};

template <class T>
using DatResult = std::expected<T, DatError>;

}  // namespace vellmar::dat
