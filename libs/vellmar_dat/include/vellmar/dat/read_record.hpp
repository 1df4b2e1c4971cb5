#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/error.hpp"

// One way to have a whole record from an archive: fetch its entry, read it as the record, and on
// failure say which of the two went wrong, for which entry and as which record.
namespace vellmar::dat {

// Why a record could not be had from an archive.
struct RecordError {
  enum class Step {
    Fetch,  // the entry is not in the archive or its bytes cannot be had
    Read,   // the entry's bytes do not read as the record
  };

  Step step = Step::Fetch;
  std::uint32_t id = 0;
  std::string_view record{};  // the record's name, e.g. "GfxObj"
  DatError cause;           // the archive's error, or the reader's as its BinRead variant

  // "cannot fetch 0x01000001" or "cannot read 0x01000001 as GfxObj".
  std::string message() const;
  // The cause's text and the texts of its own causes, outermost first.
  std::vector<std::string> causes() const;
  // The message and its causes on one line, joined by ": ".
  std::string to_string() const;
};

template <class R>
using RecordResult = std::expected<R, RecordError>;

// A file type: it names itself and reads from its entry's bytes, with either error type.
template <class R>
concept FileRecord = requires(std::span<const std::uint8_t> bytes) {
  { R::kRecordName } -> std::convertible_to<std::string_view>;
  { R::unpack(bytes).has_value() } -> std::convertible_to<bool>;
};

// Record `R` from entry `id` of `db`.
template <FileRecord R>
RecordResult<R> read_record(const DatDatabase& db, std::uint32_t id) {
  auto bytes = db.get_file(id);
  if (!bytes) {
    return std::unexpected(RecordError{.step = RecordError::Step::Fetch,
                                       .id = id,
                                       .record = R::kRecordName,
                                       .cause = std::move(bytes).error()});
  }
  auto record = R::unpack(*bytes);
  if (!record) {
    return std::unexpected(RecordError{.step = RecordError::Step::Read,
                                       .id = id,
                                       .record = R::kRecordName,
                                       .cause = DatError(std::move(record).error())});
  }
  return std::move(*record);
}

}  // namespace vellmar::dat
